// What the event history shows: one line of text per event, the filters and the search.
import { plural } from '../../format/text.js'

export const EVENT_FILTERS = [
  { id: 'all', label: 'All', types: null },
  { id: 'voice', label: 'Voice', types: ['user', 'assistant', 'announcement', 'latency', 'interrupted', 'state', 'device'] },
  { id: 'work', label: 'Tasks and schedule', types: ['task', 'schedule', 'scheduled_fired', 'notification'] },
  { id: 'chat', label: 'Chat', types: ['chat'] },
  { id: 'computers', label: 'Computers', types: ['computers', 'computer_run'] },
  { id: 'system', label: 'System', types: ['system', 'surface', 'surface_close'] },
]

// A field as text; missing ones show empty.
const f = (v) => (v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v))
const given = (v) => v != null && v !== ''
const opt = (prefix, v, suffix = '') => (given(v) ? `${prefix}${f(v)}${suffix}` : '')

const LINES = {
  user: (e) => `${e.typed ? 'Typed' : 'Said'}: “${f(e.text)}”`,
  assistant: (e) => `Qev: “${f(e.text)}”${e.interrupted ? ' (cut off)' : ''}`,
  announcement: (e) => `Announced “${f(e.text)}” on ${typeof e.devices === 'number' ? plural(e.devices, 'device') : `${f(e.devices)} devices`}`,
  latency: (e) => `Answered in ${Number.isFinite(e.seconds) ? e.seconds.toFixed(2) : '?'} s`,
  interrupted: () => 'Interrupted while speaking',
  state: (e) => `${f(e.device)} is ${f(e.state)}${opt(' (', e.reason, ')')}`,
  device: (e) => `${f(e.device)} ${e.connected ? 'connected' : 'disconnected'}`,
  task: (e) => `Task ${f(e.id)}: ${f(e.status)}${opt(' · ', e.instruction)}`,
  schedule: (e) => `Schedule changed (${f(e.count)} ${e.count === 1 ? 'item' : 'items'})`,
  scheduled_fired: (e) => `${f(e.kind)} went off${opt(': ', e.text)}`,
  notification: (e) => f(e.text),
  chat: (e) => {
    if (e.event === 'tool_start') return `Chat ${f(e.chat)}: using ${f(e.name)}`
    if (e.event === 'tool_end') return `Chat ${f(e.chat)}: ${f(e.name)} ${e.ok ? 'done' : 'failed'}`
    return `Chat ${f(e.chat)}: answer finished`
  },
  computers: (e) => `Computers changed${opt(' (', e.reason, ')')}`,
  computer_run: (e) => `Computer task ${f(e.id)}: ${f(e.status)}${opt(' · asks: ', e.question)}`,
  surface: (e) => `Opened a card: ${given(e.title) ? f(e.title) : f(e.app)}`,
  surface_close: (e) => `Card closed: ${f(e.app)} (${f(e.result)})`,
}

export function eventLine(e) {
  if (Object.hasOwn(LINES, e?.type)) return LINES[e.type](e)
  if (given(e?.text)) return f(e.text)
  const { type, at, ...rest } = e ?? {}
  return JSON.stringify(rest)
}

// "scheduled_fired" → "scheduled fired": only the first underscore becomes a blank.
export const typeLabel = (type) => f(type).replace('_', ' ')

const MAX_ROWS = 400

// The history through a filter and the search, newest first.
export function eventRows(history, filter, query) {
  const types = EVENT_FILTERS.find((x) => x.id === filter)?.types
  const q = query.trim().toLowerCase()
  const rows = []
  for (let i = history.length - 1; i >= 0 && rows.length < MAX_ROWS; i--) {
    const e = history[i]
    if (types && !types.includes(e.type)) continue
    const text = eventLine(e)
    if (q && !text.toLowerCase().includes(q) && !f(e.type).toLowerCase().includes(q)) continue
    rows.push({ event: e, text })
  }
  return rows
}
