import { useEffect, useId, useRef, useState } from 'react'
import { Field, Slider } from '../../../ui/controls.jsx'
import { useSettings } from './save.js'

export const SLIDER_SAVE_MS = 650

// 2 decimals for steps under 0.1, 1 under 1, else none; then the unit.
export function sliderText(value, step, unit) {
  const digits = step < 0.1 ? 2 : step < 1 ? 1 : 0
  const n = Number(value)
  const text = Number.isFinite(n) ? n.toFixed(digits) : '–'
  return unit ? `${text} ${unit}` : text
}

// A number setting saved once the slider has rested for a moment, with its last value.
export function SettingSlider({ setting, label, help, min, max, step = 1, unit, whole = false, fallback = min }) {
  const id = useId()
  const { settings, save } = useSettings()
  const raw = Number(settings[setting])
  const saved = Number.isFinite(raw) ? raw : fallback
  const [value, setValue] = useState(saved)
  const pending = useRef(null) // {timer, value}
  const saveRef = useRef(save)
  saveRef.current = save

  // A new saved value shows unless a movement is still waiting; a failed save keeps the user's value.
  useEffect(() => {
    if (!pending.current) setValue(saved)
  }, [saved])

  const flush = () => {
    const p = pending.current
    if (!p) return
    clearTimeout(p.timer)
    pending.current = null
    saveRef.current({ [setting]: p.value })
  }
  // Leaving the page before the pause ends still saves the last value.
  useEffect(() => () => flush(), [])

  const onChange = (v) => {
    const next = whole ? Math.round(v) : v
    setValue(next)
    if (pending.current) clearTimeout(pending.current.timer)
    pending.current = { value: next, timer: setTimeout(flush, SLIDER_SAVE_MS) }
  }

  return (
    <Field id={id} label={label} help={help}>
      <Slider label={label} min={min} max={max} step={step} value={value} onChange={onChange} format={(v) => sliderText(v, step, unit)} />
    </Field>
  )
}
