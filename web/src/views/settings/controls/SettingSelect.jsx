import { useId } from 'react'
import { modelLabel } from '../../../format/text.js'
import { Field, inputClass } from '../../../ui/controls.jsx'
import { useSettings } from './save.js'

// A choice among `models` (id → display name), saved at once. A current id missing from the
// map is listed first under its model label; a failed save shows the saved value again.
export function SettingSelect({ setting, label, help, models = {} }) {
  const id = useId()
  const { settings, save } = useSettings()
  const current = typeof settings[setting] === 'string' ? settings[setting] : ''
  const ids = Object.keys(models)
  return (
    <Field id={id} label={label} help={help}>
      <select id={id} value={current} onChange={(e) => save({ [setting]: e.target.value })} className={inputClass}>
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
