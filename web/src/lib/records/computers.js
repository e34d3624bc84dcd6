// Computers, the tasks Qev carries out on them, and their steps.
import { count, doc, flag, id, json, line, list, num, para, record, time, word } from './fields.js'

const screen = record('screen', { width: count, height: count })

export const computer = record(
  'computer',
  {
    id,
    name: line,
    os: word,
    kind: word,
    url: line,
    screen,
    online: flag,
    status: word,
    status_detail: para,
    busy: record('busy', { run: id, instruction: para }),
    viewers: count,
    last_seen: time,
    allow_agent: flag,
    allow_control: flag,
    ask_first: flag,
  },
  'id',
)

export const tested = record('test', { ok: flag, latency_ms: num, screen, error: para })

const step = record('step', {
  n: num,
  kind: word,
  text: doc,
  action: record('action', { name: line, input: json }),
  frame: num,
  at: time,
})

const RUN = {
  id,
  computer_id: id,
  computer_name: line,
  instruction: para,
  status: word,
  created: time,
  finished: time,
  summary: doc,
  question: para,
}

// In lists a run counts its steps; its own record lists them.
export const runSummary = record('run', { ...RUN, steps: count }, 'id')
export const run = record('run', { ...RUN, steps: list(step) })
