import { CODE, NAV, chatPlace, computerPlace, sectionsFor } from '../nav/places.js'

// The palette's own actions, in their order. `when` keeps an action to the hosts that can
// run it; `to` is a place, `run` a name the palette carries out (see Palette.jsx).
const ACTIONS = [
  { id: 'new-chat', label: 'New chat', hint: 'N', keywords: 'ask', to: '/chat/new' },
  { id: 'reminder', label: 'New reminder', keywords: 'schedule remind alarm timer', to: '/automations?tab=scheduled&new=reminder' },
  { id: 'task', label: 'Start a background task', keywords: 'research', to: '/automations?tab=tasks&new=1' },
  { id: 'computer-task', label: 'Give Qev a task on a computer', keywords: 'computer use agent', to: 'computer' },
  { id: 'code-work', label: 'New work in Orvel', keywords: 'code agent worktree build fix', to: '/code?new=1' },
  { id: 'today', label: "Open today's note", keywords: 'daily journal notes', to: '/notes/today' },
  { id: 'note-search', label: 'Search notes', keywords: 'vault find obsidian', to: '/notes?search=1' },
  { id: 'note-new', label: 'New note', keywords: 'vault write obsidian', to: '/notes?new=1' },
  { id: 'announce', label: 'Announce on every device', keywords: 'say speak', run: 'announce' },
  { id: 'listen', label: 'Toggle listening for Hey Qev here', keywords: 'voice wake word microphone', run: 'listen', when: 'voice' },
  { id: 'stop', label: 'Stop everything on this computer', keywords: 'kill switch', run: 'stop', when: 'desktop' },
  { id: 'keys', label: 'Keyboard shortcuts', hint: '?', keywords: 'help', run: 'keys' },
  { id: 'tour', label: 'Take the tour', keywords: 'help intro guide', run: 'tour' },
  { id: 'signout', label: 'Sign out', keywords: '', run: 'signout', when: 'browser' },
]

// Exactly one computer online: the task goes straight to it.
function computerTaskPlace(computers) {
  const online = (Array.isArray(computers) ? computers : []).filter((c) => c?.online === true)
  return online.length === 1 ? computerPlace(online[0].id) : '/computers'
}

// Every command but the chats. host: {desktop: bool, voice: bool}; icons: id → component.
export function paletteCommands({ desktop = false, voice = false, computers = [], icons = {} } = {}) {
  const can = { desktop, voice: desktop && voice, browser: !desktop }
  const actions = ACTIONS.filter((a) => !a.when || can[a.when]).map((a) => ({
    ...a,
    group: 'Actions',
    icon: icons[a.id],
    to: a.to === 'computer' ? computerTaskPlace(computers) : a.to,
  }))
  const places = [...NAV, CODE].map((n) => ({ id: `go-${n.id}`, group: 'Go to', label: n.label, icon: n.icon, keywords: n.keywords, to: n.to }))
  const sections = sectionsFor(desktop).map((s) => ({
    id: `settings-${s.id}`,
    group: 'Go to',
    label: `Settings: ${s.label}`,
    icon: icons.settings,
    keywords: `settings ${s.keywords}`,
    to: `/settings/${s.id}`,
  }))
  return [...actions, ...places, ...sections]
}

// The chats the search found: the first 6 with a query, the first 4 without.
export function chatCommands(list, query, hintOf, icon) {
  const chats = (Array.isArray(list) ? list : []).filter((c) => c && (typeof c.id === 'string' || typeof c.id === 'number'))
  return chats.slice(0, query ? 6 : 4).map((c) => ({
    id: `chat-${c.id}`,
    group: 'Chats',
    label: typeof c.title === 'string' && c.title ? c.title : 'Untitled chat',
    hint: typeof c.updated === 'number' ? hintOf(c.updated) : undefined,
    keywords: typeof c.preview === 'string' ? c.preview : '',
    icon,
    to: chatPlace(c.id),
  }))
}

export const paletteQuery = (text) => String(text ?? '').trim().toLowerCase()

export function score(cmd, query) {
  if (cmd.group === 'Chats') return query ? 1 : 0.5
  if (!query) return 1
  const label = cmd.label.toLowerCase()
  if (label.startsWith(query)) return 3
  if (label.includes(query)) return 2
  const hay = `${label} ${cmd.keywords ?? ''} ${cmd.group}`.toLowerCase()
  return query.split(/\s+/).every((w) => hay.includes(w)) ? 1 : 0
}

// The groups to show: with a query "Results" (best first, ties in list order) and "Chats";
// without, the commands' own groups in order. Commands scoring 0 are left out.
export function rankPalette(commands, query) {
  const scored = commands.map((cmd, i) => ({ cmd, i, s: score(cmd, query) })).filter((x) => x.s > 0)
  if (query) scored.sort((a, b) => b.s - a.s || a.i - b.i)
  const groups = []
  for (const { cmd } of scored) {
    const title = query ? (cmd.group === 'Chats' ? 'Chats' : 'Results') : cmd.group
    let g = groups.find((x) => x.title === title)
    if (!g) groups.push((g = { title, items: [] }))
    g.items.push(cmd)
  }
  return query ? groups.sort((a, b) => (a.title === 'Chats') - (b.title === 'Chats')) : groups
}
