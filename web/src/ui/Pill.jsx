const DOT = {
  live: 'bg-accent',
  ok: 'bg-success',
  alert: 'bg-danger',
  idle: 'bg-faint',
  busy: 'bg-warning',
}

const PILL = {
  live: 'bg-tint-live text-tint-live-ink',
  ok: 'bg-tint-ok text-tint-ok-ink',
  alert: 'bg-tint-alert text-tint-alert-ink',
  idle: 'bg-sunken text-muted',
  busy: 'bg-tint-busy text-tint-busy-ink',
  neutral: 'bg-sunken text-ink-2',
}

export function StatusDot({ tone = 'idle', pulse = false, label, className = '' }) {
  return (
    <span
      role={label ? 'img' : undefined}
      aria-label={label}
      title={label}
      className={`inline-block size-2 shrink-0 rounded-full ${DOT[tone] ?? DOT.idle} ${pulse ? 'animate-breathe' : ''} ${className}`}
    />
  )
}

// On one line: a label too long for its place is cut, not wrapped inside the pill.
export function Pill({ tone = 'neutral', dot = false, children }) {
  return (
    <span className={`inline-flex max-w-full items-center gap-1.5 rounded-full px-2 py-0.5 text-meta font-medium whitespace-nowrap ${PILL[tone] ?? PILL.neutral}`}>
      {dot && <StatusDot tone={tone} />}
      <span className="truncate">{children}</span>
    </span>
  )
}
