// The event socket's messages, and the records some of them carry.
import { count, flag, flagOr, id, json, line, list, map, num, para, record, time, warn, word } from './fields.js'

export const alarm = record('alarm', { id, label: line, time: line, due: time, at: time }, 'id')

export const surface = record('surface', { id: line, kind: word, name: line, detail: line, online: flagOr(true), busy: flag })

// The fields the views read, whatever the type of event; an event has only the fields the
// brain sent.
const FIELDS = {
  text: para,
  device: line,
  state: word,
  reason: line,
  connected: flag,
  typed: flag,
  interrupted: flag,
  deleted: flag,
  ok: flag,
  seconds: num,
  devices: count,
  count,
  id,
  chat: id,
  status: word,
  instruction: para,
  question: para,
  kind: word,
  event: word,
  name: line,
  title: line,
  app: line,
  result: line,
  surfaces: list(surface),
  counts: map(num),
  ringing: list(alarm, 'id'),
}
const type = word
// Other fields are only ever shown as JSON; a large one is left out.
const OTHER_MAX = 2000

// An event: a record with a text `type`, else null; without a time, `at` is left out.
export function event(v, bad = (p) => warn('event', 'itself', p)) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) {
    if (v != null) bad('is no record, left out')
    return null
  }
  const out = { type: type(v.type, (p) => warn('event', 'type', p)), at: time(v.at, (p) => warn('event', 'at', p)) }
  if (!out.type) return null
  for (const [name, value] of Object.entries(v)) {
    if (name === 'type' || name === 'at') continue
    const tell = (p) => warn(`event ${out.type}`, name, p)
    if (Object.hasOwn(FIELDS, name)) out[name] = FIELDS[name](value, tell)
    else {
      const kept = json(value, tell)
      if (kept !== undefined && JSON.stringify(kept).length <= OTHER_MAX) out[name] = kept
    }
  }
  return out
}
