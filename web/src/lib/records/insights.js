// What the brain spends, and its log.
import { count, line, list, num, para, record, time, word } from './fields.js'

const spent = { calls: count, tokens: count, cost: num }

export const usage = record('usage', {
  total_cost: num,
  total_tokens: count,
  total_calls: count,
  tts_characters: count,
  days: list(record('day', { day: line, ...spent }, 'day'), 'day'),
  models: list(record('model', { model: word, calls: count, in: count, out: count, cr: count, cw: count, cost: num })),
  channels: list(record('channel', { channel: word, ...spent })),
  note: para,
})

export const logLine = record('log', { seq: num, at: time, level: word, source: line, text: para }, 'seq')
