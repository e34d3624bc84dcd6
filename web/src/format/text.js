// Text formats shared by the views.

export const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`

export function shorten(text, n) {
  const s = String(text ?? '')
  if (s.length <= n) return s
  return `${s.slice(0, n - 1).trimEnd()}…`
}

// Markdown reduced to plain text for one-line previews.
export function stripMarkdown(text) {
  return String(text ?? '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_`#>~|]+/g, '')
    .replace(/\s+/g, ' ')
    .trim()
}

// A model's short name: its display name without "Claude " and a trailing note in
// parentheses, else a readable form of a claude-<family>-<major>[-<minor>] id.
export function modelLabel(id, models = {}) {
  const name = models && typeof models === 'object' ? models[id] : undefined
  if (typeof name === 'string' && name) {
    return name.replace(/^Claude /, '').replace(/\s*\([^()]*\)\s*$/, '').trim()
  }
  const m = /^claude-([a-z]+)-(\d+)(?:-(\d+))?$/.exec(String(id ?? ''))
  if (m) return `${m[1][0].toUpperCase()}${m[1].slice(1)} ${m[2]}${m[3] ? `.${m[3]}` : ''}`
  return String(id ?? '')
}
