import { describe, expect, test } from 'vitest'
import { dueTime, groupItems, nextOccurrence, repeatDays, repeatKind, repeatLabel } from './schedule.js'

describe('derived fields', () => {
  test.each([
    [{ repeat_kind: 'daily', repeat: 'weekly (mon)' }, 'daily', ['mon'], 'Every day'],
    [{ repeat: 'weekly (mon, fri,,)' }, 'weekly', ['mon', 'fri'], 'Mon, Fri'],
    [{ repeat: 'weekly', days: ['sat', 'xyz'] }, 'weekly', ['sat', 'xyz'], 'Sat, xyz'],
    [{ repeat: 'weekly' }, 'weekly', [], 'Weekly'],
    [{ repeat: 'fortnightly' }, 'none', [], ''],
    [{ repeat_kind: 'bogus', repeat: 'weekdays at 8' }, 'weekdays', [], 'Weekdays'],
    [{}, 'none', [], ''],
  ])('%j', (item, kind, days, label) => {
    expect([repeatKind(item), repeatDays(item), repeatLabel(item)]).toEqual([kind, days, label])
  })

  test('due time: `due`, else the arrival plus what remained, else the `when` text, else none', () => {
    const arrived = new Date(2026, 5, 10, 15, 0).getTime() / 1000
    expect(dueTime({ due: 5, remaining_seconds: 9 }, arrived)).toBe(5)
    expect(dueTime({ remaining_seconds: 90 }, arrived)).toBe(arrived + 90)
    expect(dueTime({ when: '11 Jun 07:30' }, arrived)).toBe(new Date(2026, 5, 11, 7, 30).getTime() / 1000)
    expect(dueTime({ when: 'soon' }, arrived)).toBe(null)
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
})
