// What the assistant keeps: voices, facts, conversation notes, voice profiles and skills.
import { count, edited, flag, id, line, lines, para, record, time, word } from './fields.js'

export const voice = record('voice', { id, name: line, description: para, preview: line }, 'id')

export const fact = record('fact', { id, text: edited, created: line }, 'id')

export const conversation = record('conversation', { id, when: line, at: time, channel: word, summary: para })

export const profile = record('profile', { name: line, samples: count }, 'name')

export const skill = record(
  'skill',
  { name: line, description: edited, body: edited, triggers: lines, created_by: word, uses: count, last_used: time, archived: flag },
  'name',
)

// Tidying names the skills it archived, or counts them.
export const tidied = record('tidy', { archived: (v, bad) => (Array.isArray(v) ? lines(v, bad) : count(v, bad)) })
