// Note paths, addresses, the vault tree, front matter and the daily note's text.
import { percentDecode } from '../../lib/urls.js'

export const HOME = 'Home.md'
export const SUFFIX = '.md'

export const notesAddress = (path) => `/notes/${path.split('/').map(encodeURIComponent).join('/')}`

// "/notes/A%20b/c.md" → "A b/c.md"; "" for "/notes" itself.
export function pathFromAddress(pathname) {
  const rest = pathname.replace(/^\/notes(\/|$)/, '')
  return rest
    .split('/')
    .filter((s) => s !== '')
    .map(percentDecode)
    .join('/')
}

export const withSuffix = (text) => (text.toLowerCase().endsWith(SUFFIX) ? text : `${text}${SUFFIX}`)
export const withoutSuffix = (text) => (text.toLowerCase().endsWith(SUFFIX) ? text.slice(0, -SUFFIX.length) : text)
export const folderOf = (path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '')
export const baseName = (path) => path.slice(path.lastIndexOf('/') + 1)

const isEntry = (e) => e && typeof e.path === 'string' && typeof e.name === 'string' && (e.kind === 'folder' || e.kind === 'note')

// The index's flat list as nested nodes {path, name, kind, children}: fewest path parts
// first (a stable sort), each under the entry named by its path up to the last "/";
// folders before notes, then by name in the locale's order.
export function buildTree(entries) {
  const list = (Array.isArray(entries) ? entries : []).filter(isEntry)
  const depth = (p) => p.split('/').length
  const ordered = list.map((e, i) => [e, i]).sort((a, b) => depth(a[0].path) - depth(b[0].path) || a[1] - b[1])
  const byPath = new Map()
  const top = []
  for (const [e] of ordered) {
    const node = { path: e.path, name: e.name, kind: e.kind, children: [] }
    const parent = byPath.get(folderOf(e.path))
    ;(parent && e.path.includes('/') ? parent.children : top).push(node)
    if (!byPath.has(e.path)) byPath.set(e.path, node)
  }
  const sort = (nodes) => {
    nodes.sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 'folder' ? -1 : 1))
    for (const n of nodes) sort(n.children)
    return nodes
  }
  return sort(top)
}

// Every folder on a note's path: "a/b/c.md" → ["a", "a/b"].
export function foldersOn(path) {
  const parts = path.split('/').slice(0, -1)
  return parts.map((_, i) => parts.slice(0, i + 1).join('/'))
}

const FRONT = /^---\r?\n([\s\S]*?)\r?\n---(?:\r?\n|$)/
const PAIR = /^([A-Za-z0-9_-]+):\s*(.*)$/

// {pairs: [[key, value]], body}.
export function frontMatter(content) {
  const text = String(content ?? '')
  const m = FRONT.exec(text)
  if (!m) return { pairs: [], body: text }
  const pairs = []
  for (const line of m[1].split(/\r?\n/)) {
    const p = PAIR.exec(line)
    if (p) pairs.push([p[1], p[2].replace(/^\[/, '').replace(/\]$/, '')])
  }
  return { pairs, body: text.slice(m[0].length) }
}

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December']
const two = (n) => String(n).padStart(2, '0')

// Built from the date's parts, so the browser's language never changes it.
export const longDate = (d) => `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`
export const isoDate = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`

export const dailyNoteText = (d) => `---\ndate: ${isoDate(d)}\n---\n# ${longDate(d)}\n\n`

// The path a new note's folder and name give, or an error text.
export function newNotePath(folder, name) {
  const n = withoutSuffix(name.trim())
  if (!n.trim()) return { error: 'Give the note a name.' }
  const f = folder.trim().replace(/^\/+|\/+$/g, '')
  return { path: withSuffix(f ? `${f}/${n}` : n), name: n }
}

// The target of a move, or null when nothing is to be done.
export function moveTarget(from, text) {
  const t = text.trim().replace(/^\/+/, '')
  if (!t || withSuffix(t) === from) return null
  return withSuffix(t)
}
