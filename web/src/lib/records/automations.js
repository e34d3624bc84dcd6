// Scheduled items, routines, background tasks, the inbox and approvals.
import { count, doc, edited, flag, flagOr, id, line, lines, list, num, para, record, time, word } from './fields.js'

export const scheduled = record(
  'scheduled item',
  {
    id,
    kind: word,
    what: line,
    text: edited,
    when: line,
    due: time,
    remaining_seconds: num,
    repeat: line,
    repeat_kind: word,
    days: lines,
    paused: flag,
    channel: word,
  },
  'id',
)

export const routine = record('routine', { id, phrase: edited, instructions: edited }, 'id')

export const task = record(
  'background task',
  {
    id,
    instruction: para,
    status: word,
    created: time,
    finished: time,
    round: count,
    missing: para,
    done_when: para,
    channel: word,
    error: para,
    summary: para,
    report: doc,
  },
  'id',
)

export const kept = record('inbox', { text: para })

const approval = record('approval', { id, summary: para, tool: line, channel: word, decision: word }, 'id')
export const approvals = record('approvals', { pending: list(approval, 'id'), recent: list(approval, 'id') })

export const approved = record('approval', { ok: flag, done: flagOr(true) })
