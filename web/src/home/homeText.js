// Home's words: the greeting, the status line, and what is coming up.
import { plural } from '../format/text.js'
import { asText } from '../lib/values.js'

export function greeting(hour) {
  if (hour < 5) return 'Good night'
  if (hour < 12) return 'Good morning'
  if (hour < 18) return 'Good afternoon'
  return 'Good evening'
}

export function ownerFirstName(system) {
  const owner = system?.owner
  const name = typeof owner === 'string' ? owner : asText(owner?.name)
  return name.trim().split(/\s+/)[0] ?? ''
}

export const greetingLine = (hour, system) => {
  const first = ownerFirstName(system)
  return `${greeting(hour)}${first ? `, ${first}` : ''}.`
}

export function statusLine({ needsYou = [], inProgress = [], devices = [] }) {
  const n = needsYou.length
  if (n) return `${plural(n, 'thing')} ${n === 1 ? 'needs' : 'need'} you.`
  if (inProgress.length) return `Qev is working on ${plural(inProgress.length, 'thing')}.`
  const listening = devices.find((d) => d?.state === 'listening')
  if (listening) return `Qev is listening on ${listening.name}.`
  return 'All quiet. Nothing needs you.'
}

export const SUGGESTIONS = [
  "What's on my calendar tomorrow?",
  "Draft a polite reply declining Thursday's meeting",
  'Research standing desks under $500 and compare three',
  'Remind me what we decided about the supplier',
]

// Schedule items not paused, soonest first (no time counts as 0), the first five.
export function comingUp(schedule, now) {
  const due = (s) => {
    if (Number.isFinite(s.due)) return s.due
    if (Number.isFinite(s.remaining_seconds)) return now + s.remaining_seconds
    return null
  }
  return (Array.isArray(schedule) ? schedule : [])
    .filter((s) => s && typeof s === 'object' && !s.paused)
    .map((s) => ({ item: s, due: due(s) }))
    .sort((a, b) => (a.due ?? 0) - (b.due ?? 0))
    .slice(0, 5)
}
