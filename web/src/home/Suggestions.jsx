import { SUGGESTIONS } from './homeText.js'

// Four ways to begin, for an empty chat list or an empty new chat.
export function Suggestions({ onPick }) {
  return (
    <div className="flex flex-wrap gap-2">
      {SUGGESTIONS.map((s) => (
        <button key={s} type="button" onClick={() => onPick(s)} className="rounded-full border border-hairline bg-surface px-3 py-1.5 text-ui text-ink-2 hover:bg-hover">
          {s}
        </button>
      ))}
    </div>
  )
}
