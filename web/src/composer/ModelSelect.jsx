import { modelLabel } from '../format/text.js'

// A choice among the brain's models; an id the brain no longer lists stays shown.
export function ModelSelect({ model, models = {}, onChange, disabled }) {
  const ids = Object.keys(models)
  if (!ids.length) return null
  return (
    <select
      aria-label="Model"
      value={model ?? ''}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
      className="h-7 max-w-40 min-w-0 truncate rounded-control border border-hairline bg-surface px-1.5 text-meta text-ink-2 outline-none focus:border-prominent disabled:opacity-50"
    >
      {model && !ids.includes(model) && <option value={model}>{modelLabel(model, models)}</option>}
      {ids.map((id) => (
        <option key={id} value={id}>
          {modelLabel(id, models)}
        </option>
      ))}
    </select>
  )
}
