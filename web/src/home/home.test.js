import { describe, expect, it } from 'vitest'
import { comingUp, greeting, greetingLine, statusLine } from './homeText.js'

describe('greeting', () => {
  it.each([
    [0, 'Good night'],
    [4, 'Good night'],
    [5, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [17, 'Good afternoon'],
    [18, 'Good evening'],
    [23, 'Good evening'],
  ])('at %i h: %s', (hour, text) => {
    expect(greeting(hour)).toBe(text)
  })

  it.each([
    [{ owner: 'Ana Lima' }, 'Good morning, Ana.'],
    [{ owner: { name: '  Bea  Costa ' } }, 'Good morning, Bea.'],
    [{ owner: '' }, 'Good morning.'],
    [null, 'Good morning.'],
  ])('with %j', (system, text) => {
    expect(greetingLine(9, system)).toBe(text)
  })
})

describe('status line', () => {
  const item = { key: 'x' }
  it.each([
    [{ needsYou: [item] }, '1 thing needs you.'],
    [{ needsYou: [item, item, item], inProgress: [item] }, '3 things need you.'],
    [{ inProgress: [item] }, 'Qev is working on 1 thing.'],
    [{ inProgress: [item, item] }, 'Qev is working on 2 things.'],
    [{ devices: [{ name: 'Hall', state: 'sleeping' }, { name: 'Kitchen', state: 'listening' }] }, 'Qev is listening on Kitchen.'],
    [{ devices: [{ name: 'Hall', state: 'sleeping' }] }, 'All quiet. Nothing needs you.'],
  ])('%j', (lists, text) => {
    expect(statusLine(lists)).toBe(text)
  })
})

describe('coming up', () => {
  it('leaves out paused items, orders by due time (remaining seconds from now, none first), keeps five', () => {
    const now = 1000
    const items = comingUp(
      [
        { id: 'p', due: 1, paused: true },
        { id: 'a', due: 5000 },
        { id: 'b', remaining_seconds: 60 },
        { id: 'n', when: 'someday' },
        { id: 'c', due: 2000 },
        { id: 'd', due: 9000 },
        { id: 'e', due: 9500 },
      ],
      now,
    )
    expect(items.map((x) => [x.item.id, x.due])).toEqual([
      ['n', null],
      ['b', 1060],
      ['c', 2000],
      ['a', 5000],
      ['d', 9000],
    ])
  })
})
