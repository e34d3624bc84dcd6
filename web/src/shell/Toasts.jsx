import { X } from 'lucide-react'
import { dismiss, useToasts } from '../lib/toasts.js'
import { StatusDot } from '../ui/Pill.jsx'

const DOT = { error: 'alert', ok: 'ok', live: 'live' }

// Newest last: at the top centre on a narrow screen, else at the bottom right.
export function Toasts() {
  const toasts = useToasts()
  if (!toasts.length) return null
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 top-3 z-[60] flex flex-col items-center gap-2 px-3 wide:inset-x-auto wide:top-auto wide:right-4 wide:bottom-4 wide:items-end"
    >
      {toasts.map((t) => (
        <div
          key={t.id}
          role={t.tone === 'error' ? 'alert' : 'status'}
          className="pointer-events-auto flex w-full max-w-[380px] items-start gap-2.5 rounded-card border border-hairline bg-raised px-3 py-2.5 shadow-lg"
        >
          <StatusDot tone={DOT[t.tone] ?? 'idle'} className="mt-1.5" />
          <div className="min-w-0 flex-1">
            <p className={`text-ui ${t.tone === 'error' ? 'text-danger' : 'text-ink'}`}>{t.text}</p>
            {t.detail && <p className="mt-0.5 line-clamp-3 text-meta text-muted">{t.detail}</p>}
          </div>
          {t.action && (
            <button
              type="button"
              className="shrink-0 rounded-control px-2 py-0.5 text-ui font-medium text-accent-ink hover:bg-hover"
              onClick={() => {
                t.action.run?.()
                dismiss(t.id)
              }}
            >
              {t.action.label}
            </button>
          )}
          <button type="button" aria-label="Dismiss" title="Dismiss" onClick={() => dismiss(t.id)} className="shrink-0 p-0.5 text-faint hover:text-ink">
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  )
}
