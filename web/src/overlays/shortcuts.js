// The app-wide keys: one table drives both the key handler and the sheet that lists them,
// so the sheet never names a key the handler ignores.

export const JUMP_MS = 1200

// After "g": the key, where it goes, and how the sheet names the place.
export const JUMPS = [
  { key: 'h', to: '/', label: 'Home' },
  { key: 'c', to: '/chat/new', label: 'Chat' },
  { key: 'v', to: '/voice', label: 'Voice' },
  { key: 'm', to: '/computers', label: 'Computers' },
  { key: 'a', to: '/automations', label: 'Automations' },
  { key: 'd', to: '/code', label: 'Code' },
  { key: 'o', to: '/notes', label: 'Notes' },
  { key: 's', to: '/settings', label: 'Settings' },
  { key: ',', to: '/settings', label: 'Settings' },
  { key: 'e', to: '/settings/memory', label: 'Memory' },
  { key: 'l', to: '/settings/activity', label: 'Activity and logs' },
  { key: 'u', to: '/settings/usage', label: 'Usage' },
]

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'])

// What a key press does: {do: 'palette' | 'sheet' | 'go', to?}, or null; `jump` is the
// time "g" was pressed (null when no jump is pending) and the answer's `jump` its next value.
export function keyAction(e, jump, now, typing) {
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : ''
  if ((e.metaKey || e.ctrlKey) && !e.shiftKey && !e.altKey) {
    if (key === 'k') return { do: 'palette', jump: null }
    if (key === ',') return { do: 'go', to: '/settings', jump: null }
  }
  if (e.metaKey || e.ctrlKey || e.altKey || typing || e.defaultPrevented || MODIFIERS.has(e.key)) return { jump }
  if (jump !== null && now - jump <= JUMP_MS) {
    const hit = JUMPS.find((j) => j.key === key)
    return hit ? { do: 'go', to: hit.to, jump: null } : { jump: null }
  }
  if (key === '?') return { do: 'sheet', jump: null }
  if (key === 'g') return { jump: now }
  if (key === 'n') return { do: 'go', to: '/chat/new', jump: null }
  return { jump: null }
}

// The jumps for the sheet, places reached by more than one key on one line.
export function jumpLines() {
  const lines = []
  for (const j of JUMPS) {
    const same = lines.find((l) => l.to === j.to)
    if (same) same.keys.push(j.key)
    else lines.push({ to: j.to, label: j.label, keys: [j.key] })
  }
  return lines
}
