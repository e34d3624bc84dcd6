// The brain's own records: its status (settings, model choices, voice devices, recent
// events) and its system details.
import { count, doc, edited, flag, flagOr, line, list, map, num, record, scalar, time, warn, word } from './fields.js'
import { event } from './events.js'
import { isObject } from '../values.js'

// The settings the views edit, by key; any other setting is kept when it is plain text, a
// number or true or false, and never shown.
const SETTINGS = {
  claude_model: word,
  task_model: word,
  computer_model: word,
  voice_id: line,
  voice_model: word,
  instructions: edited,
  stop_phrases: edited,
  computer_max_steps: num,
  follow_up_seconds: num,
  max_turn_wait_seconds: num,
  memory_minutes: num,
  barge_in_seconds: num,
}

export function settings(v, bad) {
  const out = map((x, tell) => (typeof x === 'string' ? doc(x, tell) : scalar(x, tell)))(v, bad)
  for (const [key, read] of Object.entries(SETTINGS)) {
    if (v && Object.hasOwn(v, key)) out[key] = read(v[key], (p) => warn('settings', key, p))
    else delete out[key]
  }
  return out
}

export const device = record('device', { name: line, state: word, connected_at: time }, 'name')

export const status = record('status', {
  ok: flag,
  version: line,
  settings,
  options: record('options', { claude_models: map(line), voice_models: map(line) }),
  devices: list(device, 'name'),
  history: list(event),
})

// A save's answer without its settings record leaves the app's as they were.
export const saved = record('settings', { settings: (v, bad) => (isObject(v) ? settings(v, bad) : (settings(v, bad), null)), changed: list(line) })

// The owner is a name, or a record with one.
const owner = (v, bad) => line(v?.name ?? v, bad)

export const system = record('system', {
  version: line,
  uptime_seconds: num,
  started: time,
  public_url: line,
  owner,
  timezone: line,
  city: line,
  home: line,
  devices: count,
  computers: count,
  services: map(flagOr(null)),
})
