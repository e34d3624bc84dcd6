import { describe, expect, it } from 'vitest'
import {
  clock, comingLabel, compactCount, dayLabel, duration, modelLabel, money, parseDayTime, percent,
  plural, relative, shorten, stopwatch, stripMarkdown, zonedParts,
} from './index.js'

// A fixed local moment: Wednesday 10 June 2026, 15:00.
const at = (y, mo, d, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000
const NOW = at(2026, 6, 10, 15, 0)

describe('relative times', () => {
  it.each([
    [0, 'just now'],
    [44, 'just now'],
    [-30, 'just now'],
    [45, '1 min ago'],
    [89, '1 min ago'],
    [90, '2 min ago'],
    [3599, '60 min ago'],
    [3600, '1 h ago'],
    [5400, '2 h ago'],
    [86399, '24 h ago'],
    [86400, '1 d ago'],
    [86400 * 9.6, '10 d ago'],
  ])('%s s ago is %j', (ago, text) => {
    expect(relative(NOW - ago, NOW)).toBe(text)
  })
})

describe('day and coming labels', () => {
  it.each([
    ['earlier today', at(2026, 6, 10, 0, 5), (t) => clock(t)],
    ['yesterday just before midnight', at(2026, 6, 9, 23, 59), (t) => `Yesterday ${clock(t)}`],
    ['six days ago', at(2026, 6, 4, 8), (t) => `${new Date(t * 1000).toLocaleDateString([], { weekday: 'short' })} ${clock(t)}`],
  ])('day label %s', (_, t, expected) => {
    expect(dayLabel(t, NOW)).toBe(expected(t))
  })

  it('a week ago shows the date, not the clock', () => {
    const t = at(2026, 6, 3, 8)
    expect(dayLabel(t, NOW)).not.toContain(clock(t))
  })

  it.each([
    ['later today', at(2026, 6, 10, 18), (t) => `Today ${clock(t)}`],
    ['tomorrow morning', at(2026, 6, 11, 1), (t) => `Tomorrow ${clock(t)}`],
    ['in six days', at(2026, 6, 16, 9), (t) => `${new Date(t * 1000).toLocaleDateString([], { weekday: 'long' })} ${clock(t)}`],
    ['in the past', at(2026, 6, 9, 9), (t) => `Yesterday ${clock(t)}`],
  ])('coming label %s', (_, t, expected) => {
    expect(comingLabel(t, NOW)).toBe(expected(t))
  })
})

describe('durations', () => {
  it.each([
    [59, '0:59', '59 s'],
    [61, '1:01', '1 min'],
    [3600, '1:00:00', '1 h'],
    [3600 + 125, '1:02:05', '1 h 2 min'],
    [48 * 3600 - 1, '47:59:59', '47 h 59 min'],
    [48 * 3600, '48:00:00', '2 d'],
  ])('%s s', (s, watch, text) => {
    expect(stopwatch(s)).toBe(watch)
    expect(duration(s)).toBe(text)
  })
})

describe('numbers', () => {
  it.each([
    [0, '0'],
    [9999, (9999).toLocaleString()],
    [10000, '10.0k'],
    [12345, '12.3k'],
    [999_999, '1000.0k'],
    [3_400_000, '3.4M'],
    [1_234_567_890, '1.2B'],
  ])('compact count of %s', (n, text) => {
    expect(compactCount(n)).toBe(text)
  })

  it.each([
    [0, '$0.00'],
    [0.00123, '$0.0012'],
    [0.01, '$0.01'],
    [12.345, '$12.35'],
    [99.994, '$99.99'],
    [1234.6, `$${(1235).toLocaleString()}`],
  ])('money of %s', (v, text) => {
    expect(money(v)).toBe(text)
  })

  it('percent', () => {
    expect(percent(0.1234, 1)).toBe('12.3%')
    expect(percent(1)).toBe('100%')
  })
})

describe('model labels', () => {
  const models = { 'claude-opus-4-1': 'Claude Opus 4.1 (most capable)', 'x-custom': 'House model' }
  it.each([
    ['claude-opus-4-1', models, 'Opus 4.1'],
    ['x-custom', models, 'House model'],
    ['claude-sonnet-4', {}, 'Sonnet 4'],
    ['claude-haiku-3-5', undefined, 'Haiku 3.5'],
    ['claude-sonnet-4-5-20250929', {}, 'claude-sonnet-4-5-20250929'],
    ['gpt-5', {}, 'gpt-5'],
  ])('%s', (id, map, text) => {
    expect(modelLabel(id, map)).toBe(text)
  })
})

describe('"D Mon HH:MM"', () => {
  it.each([
    ['later this year', '24 Dec 09:30', at(2026, 12, 24, 9, 30)],
    ['two days ago stays this year', '8 Jun 15:00', at(2026, 6, 8, 15, 0)],
    ['more than two days ago is next year', '8 Jun 14:59', at(2027, 6, 8, 14, 59)],
    ['case of the month does not matter', '1 JAN 00:00', at(2027, 1, 1, 0, 0)],
    ['a day the month lacks', '31 Apr 10:00', null],
    ['an hour out of range', '3 Mar 24:00', null],
    ['no month name', '3 03 10:00', null],
  ])('%s', (_, text, expected) => {
    expect(parseDayTime(text, NOW)).toBe(expected)
  })

  it('29 Feb waits for the next leap year only when this one has it', () => {
    expect(parseDayTime('29 Feb 10:00', at(2028, 1, 1))).toBe(at(2028, 2, 29, 10))
    expect(parseDayTime('29 Feb 10:00', NOW)).toBe(null)
  })
})

describe('text', () => {
  it.each([
    ['[the docs](http://x) and ![pic](a.png)', 'the docs and pic'],
    ['# Title\n\n> **bold** _it_ `code` ~~gone~~ | cell |', 'Title bold it code gone cell'],
  ])('strips %j', (md, text) => {
    expect(stripMarkdown(md)).toBe(text)
  })

  it('shortens on characters and drops trailing blanks', () => {
    expect(shorten('hello world', 7)).toBe('hello…')
    expect(shorten('hello', 5)).toBe('hello')
  })

  it('plural', () => {
    expect(plural(1, 'chat')).toBe('1 chat')
    expect(plural(0, 'chat')).toBe('0 chats')
  })

  it('zoned parts', () => {
    const t = Date.UTC(2026, 0, 4, 23, 30) / 1000 // a Sunday in UTC
    expect(zonedParts(t, 'UTC')).toEqual({ date: '2026-01-04', time: '23:30', weekday: 'sun' })
    expect(zonedParts(t, 'Asia/Tokyo')).toEqual({ date: '2026-01-05', time: '08:30', weekday: 'mon' })
  })
})
