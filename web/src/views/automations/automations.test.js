import { describe, expect, test } from 'vitest'
import { dueTime, groupItems, nextOccurrence, repeatDays, repeatKind, repeatLabel } from './schedule.js'
import { scheduled } from '../../lib/records/automations.js'

// An item as the client library reads it from the brain.
const read = (raw) => scheduled({ id: 's', ...raw })

describe('derived fields', () => {
  test.each([
    [{ repeat_kind: 'daily', repeat: 'weekly (mon)' }, 'daily', ['mon'], 'Every day'],
    [{ repeat: 'weekly (mon, fri,,)' }, 'weekly', ['mon', 'fri'], 'Mon, Fri'],
    [{ repeat: 'weekly', days: ['sat', 'xyz'] }, 'weekly', ['sat', 'xyz'], 'Sat, xyz'],
    [{ repeat: 'weekly' }, 'weekly', [], 'Weekly'],
    [{ repeat: 'fortnightly' }, 'none', [], ''],
    [{ repeat_kind: 'bogus', repeat: 'weekdays at 8' }, 'weekdays', [], 'Weekdays'],
    [{}, 'none', [], ''],
  ])('%j', (raw, kind, days, label) => {
    const item = read(raw)
    expect([repeatKind(item), repeatDays(item), repeatLabel(item)]).toEqual([kind, days, label])
  })

  test('due time: `due`, else the arrival plus what remained, else the `when` text, else none', () => {
    const arrived = new Date(2026, 5, 10, 15, 0).getTime() / 1000
    expect(dueTime(read({ due: 5, remaining_seconds: 9 }), arrived)).toBe(5)
    expect(dueTime(read({ remaining_seconds: 90 }), arrived)).toBe(arrived + 90)
    expect(dueTime(read({ when: '11 Jun 07:30' }), arrived)).toBe(new Date(2026, 5, 11, 7, 30).getTime() / 1000)
    expect(dueTime(read({ when: 'soon' }), arrived)).toBe(null)
  })
})

test('grouping: upcoming by day with the paused apart, or by kind with the others last', () => {
  const midnight = 1000
  const items = [
    { id: 'later', kind: 'alarm', due: 1000 + 86400 },
    { id: 'tomorrow', kind: 'odd', due: 1000 },
    { id: 'nodue', kind: 'task' },
    { id: 'soon', kind: 'timer', due: 999 },
    { id: 'paused', kind: 'timer', due: 5, paused: true },
  ]
  const show = (groups) => groups.map((g) => [g.label, g.items.map((i) => i.id)])
  expect(show(groupItems(items, 'upcoming', { arrived: 0, midnight }))).toEqual([
    ['Today', ['nodue', 'soon']],
    ['Tomorrow', ['tomorrow']],
    ['Later', ['later']],
    ['Paused', ['paused']],
  ])
  expect(show(groupItems(items, 'kind', { arrived: 0, midnight }))).toEqual([
    ['Timers', ['paused', 'soon']],
    ['Alarms', ['later']],
    ['Scheduled tasks', ['nodue']],
    ['Other', ['tomorrow']],
  ])
})

describe('next occurrence in the brain time zone', () => {
  const at = (iso) => Date.parse(iso) / 1000
  test.each([
    // Saturday 13 June 2026 in London: the coming Monday.
    ['07:30', 'weekdays', [], at('2026-06-13T10:00:00Z'), 'Europe/London', '2026-06-15 07:30'],
    // Monday 07:29 London (06:29 UTC): that Monday; at 07:30 the Tuesday.
    ['07:30', 'weekdays', [], at('2026-06-15T06:29:00Z'), 'Europe/London', '2026-06-15 07:30'],
    ['07:30', 'weekdays', [], at('2026-06-15T06:30:00Z'), 'Europe/London', '2026-06-16 07:30'],
    // 10:00 Tuesday in Tokyo, 21:00 Monday in New York.
    ['09:00', 'daily', [], at('2026-06-16T01:00:00Z'), 'Asia/Tokyo', '2026-06-17 09:00'],
    ['09:00', 'daily', [], at('2026-06-16T01:00:00Z'), 'America/New_York', '2026-06-16 09:00'],
    ['08:00', 'weekly', ['sun'], at('2026-06-15T12:00:00Z'), 'UTC', '2026-06-21 08:00'],
    ['08:00', 'weekends', [], at('2026-06-15T12:00:00Z'), 'UTC', '2026-06-20 08:00'],
    ['08:00', 'weekly', [], at('2026-06-15T12:00:00Z'), 'UTC', '08:00'],
  ])('%s %s %j at %i in %s', (time, repeat, days, now, zone, out) => {
    expect(nextOccurrence(time, repeat, days, now, zone)).toBe(out)
  })

  // Days of 23 or 25 hours (or 23.5 and 24.5 on Lord Howe) are stepped as one day each.
  test.each([
    // London, spring: Saturday 28 March 23:30 GMT; the clocks go forward at 01:00 on the 29th.
    ['09:00', 'weekly', ['sun'], at('2026-03-28T23:30:00Z'), 'Europe/London', '2026-03-29 09:00'],
    ['09:00', 'weekends', [], at('2026-03-28T23:30:00Z'), 'Europe/London', '2026-03-29 09:00'],
    ['09:00', 'weekdays', [], at('2026-03-28T23:30:00Z'), 'Europe/London', '2026-03-30 09:00'],
    // 01:30 does not exist that day: an hour later.
    ['01:30', 'daily', [], at('2026-03-28T23:30:00Z'), 'Europe/London', '2026-03-29 02:30'],
    // London, autumn: 00:30 BST on 25 October, a 25-hour day.
    ['00:15', 'daily', [], at('2026-10-24T23:30:00Z'), 'Europe/London', '2026-10-26 00:15'],
    ['23:45', 'daily', [], at('2026-10-24T23:30:00Z'), 'Europe/London', '2026-10-25 23:45'],
    // 01:30 comes twice: the first (BST) one, and once it has passed, the next day's.
    ['01:30', 'daily', [], at('2026-10-24T23:30:00Z'), 'Europe/London', '2026-10-25 01:30'],
    ['01:30', 'daily', [], at('2026-10-25T00:45:00Z'), 'Europe/London', '2026-10-26 01:30'],
    // New York: forward at 02:00 on 8 March, back at 02:00 on 1 November.
    ['09:00', 'weekly', ['sun'], at('2026-03-08T04:30:00Z'), 'America/New_York', '2026-03-08 09:00'],
    ['02:30', 'daily', [], at('2026-03-08T04:30:00Z'), 'America/New_York', '2026-03-08 03:30'],
    ['00:15', 'daily', [], at('2026-11-01T04:30:00Z'), 'America/New_York', '2026-11-02 00:15'],
    ['09:00', 'weekends', [], at('2026-11-01T03:30:00Z'), 'America/New_York', '2026-11-01 09:00'],
    // Lord Howe: back half an hour at 02:00 on 5 April, forward half an hour on 4 October.
    ['00:05', 'daily', [], at('2026-04-04T13:10:00Z'), 'Australia/Lord_Howe', '2026-04-06 00:05'],
    ['01:45', 'daily', [], at('2026-04-04T14:10:00Z'), 'Australia/Lord_Howe', '2026-04-05 01:45'],
    ['09:00', 'weekly', ['sun'], at('2026-10-03T13:15:00Z'), 'Australia/Lord_Howe', '2026-10-04 09:00'],
    ['02:15', 'daily', [], at('2026-10-03T02:00:00Z'), 'Australia/Lord_Howe', '2026-10-04 02:45'],
  ])('%s %s %j at %i in %s', (time, repeat, days, now, zone, out) => {
    expect(nextOccurrence(time, repeat, days, now, zone)).toBe(out)
  })
})
