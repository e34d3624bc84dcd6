import { useEffect, useId, useRef, useState } from 'react'
import { useStatus } from '../../data/StatusProvider.jsx'
import { parseDayTime, zonedParts } from '../../format/time.js'
import { errorMessage } from '../../lib/errors.js'
import { toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { Button } from '../../ui/Button.jsx'
import { Modal } from '../../ui/Modal.jsx'
import { Field, Segmented, TextArea, inputClass } from '../../ui/controls.jsx'
import { useNarrow } from '../../ui/useNarrow.js'
import { DAYS, KINDS, REPEATS, dayLabel, isKind, kindOf, nextOccurrence, repeatDays, repeatKind } from './schedule.js'

const FIELD = {
  reminder: { label: 'Remind me to', placeholder: 'call the supplier about the invoice' },
  task: { label: 'What should Qev do?', placeholder: 'Give me a short briefing: weather, my first meeting, and any urgent email' },
  alarm: { label: 'Label', placeholder: 'Time to get up', help: 'Optional.' },
  timer: { label: 'Label', placeholder: 'Pasta', help: 'Optional.' },
}
const QUICK = [
  ['5 min', 5],
  ['10 min', 10],
  ['25 min', 25],
  ['1 h', 60],
]
const browserZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone

// The form's starting values for a new item of `kind` or for `item`.
function initial(kind, item, zone) {
  const now = Date.now() / 1000
  if (!item) {
    const p = zonedParts(now + 3600, zone)
    return { kind, text: '', mode: kind === 'timer' ? 'in' : 'at', minutes: '10', date: p.date, time: `${p.time.slice(0, 2)}:00`, repeat: 'none', days: [] }
  }
  const at = item.due ?? ((item.when && parseDayTime(item.when, now)) || now)
  const p = zonedParts(at, zone)
  const text = item.text || item.what
  return { kind: item.kind, text, mode: 'at', minutes: '10', date: p.date, time: p.time, repeat: repeatKind(item), days: repeatDays(item) }
}

export function ScheduleDialog({ kind = 'reminder', item, onClose, onDone }) {
  const { system } = useStatus() ?? {}
  const brainZone = system?.timezone || null
  const zone = brainZone ?? browserZone()
  const [form, setForm] = useState(() => initial(kind, item, zone))
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const write = useWrites()
  const narrow = useNarrow()
  const ids = { text: useId(), minutes: useId(), date: useId(), time: useId(), repeat: useId() }
  const touched = useRef(false)
  const set = (patch) => {
    touched.current = true
    setForm((f) => ({ ...f, ...patch }))
  }
  // The brain's zone may arrive after the dialog opened: untouched times follow it.
  useEffect(() => {
    if (!touched.current) setForm(initial(kind, item, zone))
  }, [zone])
  const isTimer = form.kind === 'timer'
  const field = FIELD[form.kind] ?? FIELD.reminder
  const kindLabel = kindOf({ kind: form.kind }).label
  const title = !item ? 'Schedule something' : isKind(item.kind) ? `Edit ${kindLabel.toLowerCase()}` : 'Edit item'

  const submit = async () => {
    const text = form.text.trim()
    if (!text && (form.kind === 'reminder' || form.kind === 'task')) {
      return setError(form.kind === 'reminder' ? 'Say what to remind you of.' : 'Describe what Qev should do.')
    }
    if (form.repeat === 'weekly' && !form.days.length) return setError('Pick at least one day.')
    if (form.mode === 'at' && (!form.time || (form.repeat === 'none' && !form.date))) return setError('Pick a date and time.')
    setError('')
    const minutes = Math.max(0, Number(form.minutes) || 0)
    const now = Date.now() / 1000
    const when = form.mode === 'at' ? (form.repeat === 'none' ? `${form.date} ${form.time}` : nextOccurrence(form.time, form.repeat, form.days, now, zone)) : null
    const days = form.repeat === 'weekly' ? form.days : []
    setBusy(true)
    try {
      if (!item) {
        const body = { kind: form.kind, text, repeat: form.repeat, days, ...(when === null ? { in_minutes: minutes } : { when }) }
        await write({ path: '/api/schedule', body })
        toast(`${kindLabel} scheduled`, { tone: 'ok' })
      } else {
        const p = zonedParts(now + minutes * 60, zone)
        const body = { text, repeat: form.repeat, days, when: when ?? `${p.date} ${p.time}` }
        await write({ method: 'PATCH', path: `/api/schedule/${encodeURIComponent(item.id)}`, body })
        toast('Saved', { tone: 'ok' })
      }
    } catch (err) {
      setBusy(false)
      return setError(errorMessage(err))
    }
    onDone()
  }

  const toggleDay = (d) => set({ days: form.days.includes(d) ? form.days.filter((x) => x !== d) : [...form.days, d] })
  const zoneNote = brainZone && brainZone !== browserZone() && form.mode === 'at'

  return (
    <Modal
      title={title}
      onClose={onClose}
      onSubmit={submit}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" kind="primary" busy={busy}>
            {item ? 'Save' : 'Schedule'}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {!item && (
          <Segmented
            label="Kind"
            options={KINDS.map((k) => ({ value: k.id, label: k.choice }))}
            value={form.kind}
            onChange={(k) => set(k === 'timer' ? { kind: k, mode: 'in', repeat: 'none' } : { kind: k })}
          />
        )}
        <Field label={field.label} id={ids.text} help={field.help}>
          <TextArea id={ids.text} rows={6} value={form.text} placeholder={field.placeholder} onChange={(e) => set({ text: e.target.value })} />
        </Field>
        <div className="flex flex-col gap-2">
          <span className="text-ui font-medium">When</span>
          {!isTimer && (
            <Segmented
              label="When"
              options={[
                { value: 'at', label: 'At a time' },
                { value: 'in', label: 'In…' },
              ]}
              value={form.mode}
              onChange={(mode) => set({ mode })}
            />
          )}
          {form.mode === 'in' ? (
            <div className="flex flex-wrap items-center gap-2">
              <input id={ids.minutes} type="number" min="0" step="any" aria-label="Minutes from now" className={`${inputClass} w-24`} value={form.minutes} onChange={(e) => set({ minutes: e.target.value })} />
              <span className="text-ui text-muted">minutes from now</span>
              {!narrow &&
                QUICK.map(([label, m]) => (
                  <Button key={m} kind={Number(form.minutes) === m ? 'primary' : 'secondary'} aria-pressed={Number(form.minutes) === m} onClick={() => set({ minutes: String(m) })}>
                    {label}
                  </Button>
                ))}
            </div>
          ) : (
            <div className="flex flex-wrap gap-2">
              {form.repeat === 'none' && <input type="date" aria-label="Date" className={`${inputClass} w-44`} value={form.date} onChange={(e) => set({ date: e.target.value })} />}
              <input type="time" aria-label="Time" className={`${inputClass} w-32`} value={form.time} onChange={(e) => set({ time: e.target.value })} />
            </div>
          )}
          {zoneNote && <p className="text-meta text-muted">{`Times are in the brain's time zone, ${brainZone.replaceAll('_', ' ')}.`}</p>}
        </div>
        {!isTimer && (
          <Field label="Repeat" id={ids.repeat}>
            <select id={ids.repeat} className={inputClass} value={form.repeat} onChange={(e) => set({ repeat: e.target.value })}>
              {REPEATS.map((r) => (
                <option key={r.id} value={r.id}>
                  {r.label}
                </option>
              ))}
            </select>
          </Field>
        )}
        {!isTimer && form.repeat === 'weekly' && (
          <div role="group" aria-label="Days" className="flex flex-wrap gap-1.5">
            {DAYS.map((d) => (
              <Button key={d} kind={form.days.includes(d) ? 'primary' : 'secondary'} aria-pressed={form.days.includes(d)} onClick={() => toggleDay(d)}>
                {dayLabel(d)}
              </Button>
            ))}
          </div>
        )}
        {error && (
          <p role="alert" className="text-meta text-danger">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}
