import { describe, expect, test } from 'vitest'
import { eventLine, eventRows, typeLabel } from './activityLines.js'
import { appendLines, lastSeq } from './logLines.js'
import { bars, dayTick, hitRate, labelledDay, scaleTop, tipLeft } from './usageChart.js'

describe('usage scale', () => {
  test.each([
    [3.2, 5],
    [0.7, 1],
    [0, 0.01],
    [1, 1],
    [2.1, 2.5],
    [2.5, 2.5],
    [6, 10],
    [10, 10],
    [0.03, 0.05],
    [0.3, 0.5],
    [123, 200],
    [-1, 0.01],
    [NaN, 0.01],
  ])('largest %s → top %s', (largest, top) => {
    expect(scaleTop(largest)).toBeCloseTo(top, 12)
  })

  const labelled = (n) => Array.from({ length: n }, (_, i) => i).filter((i) => labelledDay(i, n)).map((i) => i + 1)
  test.each([
    [7, [1, 2, 3, 4, 5, 6, 7]],
    [8, [1, 6, 8]],
    [30, [1, 6, 11, 16, 21, 26, 30]],
    [31, [1, 6, 11, 16, 21, 26, 31]],
    [90, [1, 15, 29, 43, 57, 71, 85, 90]],
  ])('%i days label days %j', (n, days) => expect(labelled(n)).toEqual(days))

  test('bars: slot, gap and width from the plot width; a small cost still shows; none for no cost', () => {
    const [a, b, c] = bars([{ cost: 5 }, { cost: 0.0001 }, { cost: 0 }], 5)
    const slot = 668 / 3
    const gap = Math.min(2 + 0.18 * slot, 10)
    expect(a).toMatchObject({ width: slot - gap, height: 184, y: 10, radius: 4 })
    expect(b.height).toBe(2)
    expect(b.radius).toBe(2)
    expect(c.height).toBe(0)
    expect(c.x).toBeCloseTo(44 + 2 * slot + gap / 2)
    // 400 days: slots under a pixel still draw one-pixel bars.
    expect(bars(Array(700).fill({ cost: 1 }), 1)[0].width).toBe(1)
  })

  test('the pointed day\'s box stays between 16 % and 84 % of the width', () => {
    expect([tipLeft(10), tipLeft(360), tipLeft(715)]).toEqual([16, 50, 84])
  })

  test('day labels are read at local noon', () => {
    expect(dayTick('2026-06-01')).toMatch(/^1 \S+$/)
    expect(dayTick('bad')).toBe('bad')
  })

  test('hit rate: cache reads over input, reads and writes summed over models; none when nothing came in', () => {
    expect(hitRate([{ in: 100, cr: 300, cw: 100 }, { in: 0, cr: 100, cw: 400 }])).toBe(0.4)
    expect(hitRate([{ in: 0, cr: 0, cw: 0 }])).toBe(null)
    expect(hitRate(undefined)).toBe(null)
  })
})

describe('activity lines', () => {
  test.each([
    [{ type: 'user', text: 'hi', typed: true }, 'Typed: “hi”'],
    [{ type: 'user', text: 'hi' }, 'Said: “hi”'],
    [{ type: 'assistant', text: 'Sure', interrupted: true }, 'Qev: “Sure” (cut off)'],
    [{ type: 'announcement', text: 'Dinner', devices: 1 }, 'Announced “Dinner” on 1 device'],
    [{ type: 'announcement', text: 'Dinner', devices: 3 }, 'Announced “Dinner” on 3 devices'],
    [{ type: 'latency', seconds: 1.234 }, 'Answered in 1.23 s'],
    [{ type: 'latency', seconds: '1.2' }, 'Answered in ? s'],
    [{ type: 'interrupted' }, 'Interrupted while speaking'],
    [{ type: 'state', device: 'Kitchen', state: 'sleeping', reason: 'quiet' }, 'Kitchen is sleeping (quiet)'],
    [{ type: 'state', device: 'Kitchen', state: 'listening' }, 'Kitchen is listening'],
    [{ type: 'device', device: 'Den', connected: true }, 'Den connected'],
    [{ type: 'device', device: 'Den', connected: false }, 'Den disconnected'],
    [{ type: 'task', id: 't1', status: 'done', instruction: 'Find flights' }, 'Task t1: done · Find flights'],
    [{ type: 'task', id: 't1', status: 'running' }, 'Task t1: running'],
    [{ type: 'schedule', count: 1 }, 'Schedule changed (1 item)'],
    [{ type: 'schedule', count: 4 }, 'Schedule changed (4 items)'],
    [{ type: 'scheduled_fired', kind: 'Alarm', text: 'Wake up' }, 'Alarm went off: Wake up'],
    [{ type: 'scheduled_fired', kind: 'Timer' }, 'Timer went off'],
    [{ type: 'notification', text: 'Backup done' }, 'Backup done'],
    [{ type: 'chat', chat: 'c1', event: 'tool_start', name: 'search' }, 'Chat c1: using search'],
    [{ type: 'chat', chat: 'c1', event: 'tool_end', name: 'search', ok: true }, 'Chat c1: search done'],
    [{ type: 'chat', chat: 'c1', event: 'tool_end', name: 'search', ok: false }, 'Chat c1: search failed'],
    [{ type: 'chat', chat: 'c1', event: 'done' }, 'Chat c1: answer finished'],
    [{ type: 'computers', reason: 'linked' }, 'Computers changed (linked)'],
    [{ type: 'computers' }, 'Computers changed'],
    [{ type: 'computer_run', id: 'r1', status: 'blocked', question: 'Which file?' }, 'Computer task r1: blocked · asks: Which file?'],
    [{ type: 'surface', title: 'Weather', app: 'weather' }, 'Opened a card: Weather'],
    [{ type: 'surface', app: 'weather' }, 'Opened a card: weather'],
    [{ type: 'surface_close', app: 'weather', result: 'dismissed' }, 'Card closed: weather (dismissed)'],
    [{ type: 'system', text: 'Restarted' }, 'Restarted'],
    [{ type: 'odd', at: 5, n: 1, tag: 'x' }, '{"n":1,"tag":"x"}'],
    [{ type: 'task' }, 'Task : '],
  ])('%j', (event, line) => expect(eventLine(event)).toBe(line))

  test('the type pill turns only its first underscore into a blank', () => {
    expect(typeLabel('scheduled_fired')).toBe('scheduled fired')
    expect(typeLabel('surface_close_x')).toBe('surface close_x')
  })

  test('rows: newest first, through the filter, searched on line or type in any case, at most 400', () => {
    const history = [
      { type: 'user', text: 'Lights ON', at: 1 },
      { type: 'task', id: 't1', status: 'done', at: 2 },
      { type: 'scheduled_fired', kind: 'Alarm', at: 3 },
      { type: 'user', text: 'later', at: 4 },
    ]
    const ats = (rows) => rows.map((r) => r.event.at)
    expect(ats(eventRows(history, 'all', ''))).toEqual([4, 3, 2, 1])
    expect(ats(eventRows(history, 'voice', ''))).toEqual([4, 1])
    expect(ats(eventRows(history, 'all', ' lights '))).toEqual([1])
    expect(ats(eventRows(history, 'work', 'SCHEDULED'))).toEqual([3])
    expect(ats(eventRows(history, 'chat', ''))).toEqual([])
    const many = Array.from({ length: 450 }, (_, i) => ({ type: 'user', text: 'x', at: i }))
    const rows = eventRows(many, 'all', '')
    expect([rows.length, rows[0].event.at]).toEqual([400, 449])
  })
})

describe('log lines', () => {
  test('a poll that brings nothing keeps the remembered seq; new lines move it on', () => {
    expect(lastSeq([], 41)).toBe(41)
    expect(lastSeq([{ seq: 42 }, { seq: 44 }], 41)).toBe(44)
    expect(lastSeq([{ text: 'no seq' }], 41)).toBe(41)
    expect(lastSeq([], null)).toBe(null)
  })

  test('the list keeps its last 3,000 lines', () => {
    const old = Array.from({ length: 2999 }, (_, i) => ({ seq: i }))
    const next = appendLines(old, [{ seq: 3000 }, { seq: 3001 }, { bogus: true }])
    expect([next.length, next[0].seq, next.at(-1).seq]).toEqual([3000, 1, 3001])
  })
})
