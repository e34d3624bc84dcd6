// The log view's list: lines appended by polling, kept to the newest few thousand.
export const LOG_LIMIT = 3000

export const LOG_LEVELS = [
  { value: 'DEBUG', label: 'Debug' },
  { value: 'INFO', label: 'Info' },
  { value: 'WARNING', label: 'Warning' },
  { value: 'ERROR', label: 'Error' },
]

// Only lines with a number are kept, so the remembered seq always means something.
const valid = (lines) => (Array.isArray(lines) ? lines.filter((l) => l && Number.isFinite(l.seq)) : [])

export function appendLines(list, lines) {
  const next = list.concat(valid(lines))
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next
}

// The seq to ask after next time: the newest seen, or the one before when nothing came.
export function lastSeq(lines, before = null) {
  const v = valid(lines)
  return v.length ? Math.max(before ?? -Infinity, ...v.map((l) => l.seq)) : before
}

export function levelTone(level) {
  if (level === 'ERROR' || level === 'CRITICAL') return 'text-danger'
  if (level === 'WARNING') return 'text-warning'
  return 'text-muted'
}
