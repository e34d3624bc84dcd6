import { useId, useState } from 'react'
import { modelLabel } from '../../../format/text.js'
import { Field, inputClass } from '../../../ui/controls.jsx'
import { useSettings } from './save.js'

// A choice among `models` (id → display name), saved at once and shown while it saves. A
// current id missing from the map is listed first under its model label; a failed save shows
// the saved value again.
export function SettingSelect({ setting, label, help, models = {} }) {
  const id = useId()
  const { settings, save } = useSettings()
  const [chosen, setChosen] = useState(null)
  const saved = typeof settings[setting] === 'string' ? settings[setting] : ''
  const current = chosen ?? saved
  const choose = async (value) => {
    setChosen(value)
    await save({ [setting]: value })
    setChosen((c) => (c === value ? null : c))
  }
  const ids = Object.keys(models)
  return (
    <Field id={id} label={label} help={help}>
      <select id={id} value={current} onChange={(e) => choose(e.target.value)} className={inputClass}>
        {!ids.includes(current) && <option value={current}>{current ? modelLabel(current, models) : '–'}</option>}
        {ids.map((m) => (
          <option key={m} value={m}>
            {typeof models[m] === 'string' && models[m] ? models[m] : modelLabel(m, models)}
          </option>
        ))}
      </select>
    </Field>
  )
}
