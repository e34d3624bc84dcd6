import { describe, expect, it } from 'vitest'
import { chartBars, chosenDevice, conversationRows, levelWidth, median, voiceStatusLabel } from './voiceText.js'

describe('answer times', () => {
  it.each([
    [[1, 2, 3, 4], 3],
    [[5, 1, 3], 3],
    [[2.5], 2.5],
    [[], null],
  ])('median of %j is %j', (values, m) => {
    expect(median(values)).toBe(m)
  })

  it('bars fill 64 % of their slot, at least 2 units high, scaled to the largest (at least 2)', () => {
    const bars = chartBars([1, 4])
    expect(bars.map((b) => [b.width, b.height])).toEqual([
      [140 * 0.64, 10],
      [140 * 0.64, 40],
    ])
    expect(chartBars([0.01, 1]).map((b) => b.height)).toEqual([2, 20])
  })
})

describe('conversation rows', () => {
  it('holds a latency for the next answer, and shows only what people said', () => {
    const rows = conversationRows([
      { type: 'latency', seconds: 1.4, at: 1 },
      { type: 'user', text: 'Lights?', typed: true, device: 'Kitchen', at: 2 },
      { type: 'assistant', text: 'On', device: 'Kitchen', at: 3 },
      { type: 'assistant', text: 'Also', interrupted: true, at: 4 },
      { type: 'latency', seconds: 'slow', at: 5 },
      { type: 'interrupted', at: 6 },
      { type: 'announcement', text: 'Dinner', at: 7 },
      { type: 'notification', text: 'Parcel', at: 8 },
      { type: 'system', text: 'Restarted', at: 9 },
      { type: 'assistant', text: 'Bye', at: 10 },
    ])
    expect(rows.map((r) => [r.key, r.kind, r.who, r.text, r.tags, r.latency])).toEqual([
      ['user-2', 'you', 'You', 'Lights?', ['typed'], null],
      ['assistant-3', 'qev', 'Qev', 'On', [], 1.4],
      ['assistant-4', 'qev', 'Qev', 'Also…', ['cut off'], null],
      ['announcement-7', 'qev', 'Qev', 'Announced: “Dinner”', [], null],
      ['notification-8', 'qev', 'Qev', 'Parcel', ['notification'], null],
      ['system-9', 'note', '', 'Restarted', [], null],
      ['assistant-10', 'qev', 'Qev', 'Bye', [], null],
    ])
  })
})

describe('devices and states', () => {
  const devices = [
    { name: 'Hall', state: 'sleeping' },
    { name: 'Den', state: 'speaking' },
    { name: 'Kitchen', state: 'listening' },
  ]
  it.each([
    ['Kitchen', 'Kitchen'],
    ['Gone', 'Den'],
    [null, 'Den'],
  ])('picked %j shows %j', (picked, name) => {
    expect(chosenDevice(devices, picked).name).toBe(name)
  })
  it('the first when all sleep, none without devices', () => {
    expect(chosenDevice([{ name: 'A', state: 'odd' }, { name: 'B', state: 'sleeping' }]).name).toBe('A')
    expect(chosenDevice([], null)).toBe(null)
  })

  it.each([
    ['listening', 0.5, 23],
    ['speaking', 1, 95],
    ['sleeping', 1, 0],
    ['something new', 1, 0],
  ])('level of %s', (state, r, width) => {
    expect(levelWidth(state, 0, () => r)).toBe(width)
  })
  it('stands still with reduced motion', () => {
    expect(levelWidth('thinking', 123, Math.random, true)).toBe(100)
    expect(levelWidth('sleeping', 123, Math.random, true)).toBe(0)
  })

  it.each([
    [{ external: true, enabled: false }, 'Running outside the app'],
    [{ enabled: false, state: 'listening' }, 'Off'],
    [{ enabled: true, state: 'listening' }, 'Waiting for “Hey Qev”'],
    [{ enabled: true, state: 'awake' }, 'Listening'],
    [{ enabled: true, state: 'warming up' }, 'warming up'],
  ])('this computer %j reads %j', (status, text) => {
    expect(voiceStatusLabel(status).text).toBe(text)
  })
})
