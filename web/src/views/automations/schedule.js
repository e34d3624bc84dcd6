// Scheduled items: kinds, repeat kinds, the fields derived from an item, grouping, and the
// next occurrence of a time of day in the brain's time zone.
import { addDays, parseDayTime, zonedParts, zonedTime } from '../../format/time.js'

const DAY = 86400

export const KINDS = [
  { id: 'timer', label: 'Timer', plural: 'Timers', choice: 'Timer' },
  { id: 'alarm', label: 'Alarm', plural: 'Alarms', choice: 'Alarm' },
  { id: 'reminder', label: 'Reminder', plural: 'Reminders', choice: 'Reminder' },
  { id: 'task', label: 'Scheduled task', plural: 'Scheduled tasks', choice: 'Task' },
]
const KIND_BY_ID = Object.fromEntries(KINDS.map((k) => [k.id, k]))
export const isKind = (id) => Object.hasOwn(KIND_BY_ID, id)
// Any other kind is shown as a reminder.
export const kindOf = (item) => KIND_BY_ID[item?.kind] ?? KIND_BY_ID.reminder

export const REPEATS = [
  { id: 'none', label: 'Once' },
  { id: 'daily', label: 'Every day' },
  { id: 'weekdays', label: 'Weekdays' },
  { id: 'weekends', label: 'Weekends' },
  { id: 'weekly', label: 'On chosen days' },
]
const REPEAT_IDS = REPEATS.map((r) => r.id)

export const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']
export const dayLabel = (key) => (DAYS.includes(key) ? key[0].toUpperCase() + key.slice(1) : key)

export function repeatKind(item) {
  if (REPEAT_IDS.includes(item?.repeat_kind)) return item.repeat_kind
  const first = item.repeat.trim().split(/\s+/)[0]
  return REPEAT_IDS.includes(first) ? first : 'none'
}

export function repeatDays(item) {
  if (item.days.length) return item.days
  const m = /\(([^)]*)\)/.exec(item.repeat)
  return m ? m[1].split(',').map((d) => d.trim()).filter(Boolean) : []
}

export function repeatLabel(item) {
  const kind = repeatKind(item)
  if (kind === 'none') return ''
  if (kind === 'weekly') {
    const days = repeatDays(item)
    return days.length ? days.map(dayLabel).join(', ') : 'Weekly'
  }
  return REPEATS.find((r) => r.id === kind)?.label ?? item.repeat
}

// Seconds since the epoch, or null; `arrived` is when the list came.
export function dueTime(item, arrived, now = arrived) {
  if (item.due != null) return item.due
  if (item.remaining_seconds != null) return arrived + item.remaining_seconds
  return item.when ? parseDayTime(item.when, now) : null
}

// [{key, label, items}] without empty groups; `midnight` is the next local midnight.
export function groupItems(items, mode, { arrived, midnight }) {
  const due = (i) => dueTime(i, arrived) ?? 0
  const sorted = [...items].sort((a, b) => due(a) - due(b))
  let groups
  if (mode === 'kind') {
    groups = [
      ...KINDS.map((k) => ({ key: k.id, label: k.plural, items: sorted.filter((i) => i.kind === k.id) })),
      { key: 'other', label: 'Other', items: sorted.filter((i) => !isKind(i.kind)) },
    ]
  } else {
    const active = sorted.filter((i) => i.paused !== true)
    groups = [
      { key: 'today', label: 'Today', items: active.filter((i) => due(i) < midnight) },
      { key: 'tomorrow', label: 'Tomorrow', items: active.filter((i) => due(i) >= midnight && due(i) < midnight + DAY) },
      { key: 'later', label: 'Later', items: active.filter((i) => due(i) >= midnight + DAY) },
      { key: 'paused', label: 'Paused', items: sorted.filter((i) => i.paused === true) },
    ]
  }
  return groups.filter((g) => g.items.length)
}

const ALLOWED = { none: DAYS, daily: DAYS, weekdays: DAYS.slice(0, 5), weekends: DAYS.slice(5) }

// "YYYY-MM-DD HH:MM" of the next time `time` falls on an allowed day in the zone, or
// `time` alone when no day in the coming week fits. Steps by calendar days, so a day the
// clocks change is neither skipped nor repeated; a skipped time moves forward by the gap.
export function nextOccurrence(time, repeat, days, now, zone) {
  const allowed = repeat === 'weekly' ? days : ALLOWED[repeat] ?? DAYS
  const today = zonedParts(now, zone).date
  for (let d = 0; d <= 7; d += 1) {
    const day = addDays(today, d)
    if (!allowed.includes(day.weekday)) continue
    const t = zonedTime(day.date, time, zone)
    if (t <= now) continue
    const p = zonedParts(t, zone)
    return `${p.date} ${p.time}`
  }
  return time
}
