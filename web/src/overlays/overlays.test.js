import { describe, expect, it } from 'vitest'
import { chatCommands, paletteCommands, paletteQuery, rankPalette } from './palette.js'
import { JUMP_MS, jumpLines, keyAction } from './shortcuts.js'
import { placeCard } from './tourSteps.js'

const CHATS = [
  { id: 'c1', title: 'Notebook ideas', updated: 100, preview: 'paper' },
  { id: 'c2', title: 'Trip', updated: 90, preview: 'train' },
]

function ranked(text, host = { desktop: false }, chats = CHATS) {
  const query = paletteQuery(text)
  const all = [...paletteCommands(host), ...chatCommands(chats, query, () => 'hint')]
  return rankPalette(all, query).map((g) => [g.title, g.items.map((c) => c.label)])
}

describe('palette scoring', () => {
  it.each([
    [
      'a label that starts with the query, then labels holding it in list order, then keyword matches, then chats',
      '  Note ',
      { desktop: false },
      [
        ['Results', ['Notes', "Open today's note", 'Search notes', 'New note', 'Settings: Memory']],
        ['Chats', ['Notebook ideas', 'Trip']],
      ],
    ],
    [
      '"kill" finds the desktop stop through its keywords, after the label holding it',
      'kill',
      { desktop: true },
      [['Results', ['Settings: Skills', 'Stop everything on this computer']], ['Chats', ['Notebook ideas', 'Trip']]],
    ],
    ['"kill" in a browser: no stop', 'kill', { desktop: false }, [['Results', ['Settings: Skills']], ['Chats', ['Notebook ideas', 'Trip']]]],
    [
      'every word of the query must occur somewhere in label, keywords and group',
      'go to obsidian',
      { desktop: false },
      [['Results', ['Notes']], ['Chats', ['Notebook ideas', 'Trip']]],
    ],
  ])('%s', (_, text, host, groups) => {
    expect(ranked(text, host)).toEqual(groups)
  })

  it('without a query the groups come in order and the chats stop at four', () => {
    const many = Array.from({ length: 8 }, (_, i) => ({ id: `c${i}`, title: `Chat ${i}` }))
    const groups = ranked('', { desktop: false }, many)
    expect(groups.map(([t]) => t)).toEqual(['Actions', 'Go to', 'Chats'])
    expect(groups[0][1].at(-1)).toBe('Sign out')
    expect(groups[1][1].slice(0, 6)).toEqual(['Home', 'Voice', 'Computers', 'Automations', 'Notes', 'Code'])
    expect(groups[1][1]).not.toContain('Settings: Desktop')
    expect(groups[2][1]).toHaveLength(4)
    expect(ranked('chat', { desktop: false }, many).at(-1)[1]).toHaveLength(6)
  })

  it('desktop-only actions follow the bridge', () => {
    const labels = (host) => paletteCommands(host).map((c) => c.label)
    expect(labels({ desktop: true, voice: true })).toEqual(expect.arrayContaining(['Toggle listening for Hey Qev here', 'Stop everything on this computer', 'Settings: Desktop']))
    expect(labels({ desktop: true, voice: false })).not.toContain('Toggle listening for Hey Qev here')
    expect(labels({ desktop: true })).not.toContain('Sign out')
  })

  it.each([
    [[{ id: 'a b', online: true }, { id: 'x', online: false }], '/computers/a%20b'],
    [[{ id: 'a', online: true }, { id: 'b', online: true }], '/computers'],
    [[], '/computers'],
  ])('a computer task with %j goes to %s', (computers, to) => {
    expect(paletteCommands({ computers }).find((c) => c.id === 'computer-task').to).toBe(to)
  })
})

describe('keys', () => {
  const key = (k, mods = {}) => ({ key: k, ...mods })
  // Each case: presses as [key, ms since start, modifiers?, typing?] and the actions taken.
  it.each([
    ['Ctrl+K opens the palette, even while typing', [['k', 0, { ctrlKey: true }, true]], ['palette']],
    ['Cmd+, goes to settings', [[',', 0, { metaKey: true }]], ['go /settings']],
    ['Ctrl+Shift+K is not the palette', [['K', 0, { ctrlKey: true, shiftKey: true }]], []],
    ['g then M (any case) jumps', [['g', 0], ['M', 500]], ['go /computers']],
    ['g then Shift then ? : the modifier alone leaves the jump pending', [['g', 0], ['Shift', 100], [',', 200]], ['go /settings']],
    ['g then x ends the jump', [['g', 0], ['x', 100], ['m', 200]], []],
    ['g then m too late does nothing', [['g', 0], ['m', JUMP_MS + 100]], []],
    ['n while typing stays in the field', [['n', 0, {}, true]], []],
    ['? opens the sheet, n a new chat', [['?', 0, { shiftKey: true }], ['n', 10]], ['sheet', 'go /chat/new']],
    ['Alt+n is not a shortcut', [['n', 0, { altKey: true }]], []],
  ])('%s', (_, presses, expected) => {
    let jump = null
    const done = []
    for (const [k, at, mods, typing] of presses) {
      const next = keyAction(key(k, mods), jump, at, !!typing)
      jump = next.jump
      if (next.do) done.push(next.do === 'go' ? `go ${next.to}` : next.do)
    }
    expect(done).toEqual(expected)
  })

  it('the sheet lists every jump the handler makes, and only those', () => {
    const lines = jumpLines()
    expect(lines.find((l) => l.to === '/settings').keys).toEqual(['s', ','])
    for (const l of lines) for (const k of l.keys) expect(keyAction(key(k), 0, 10, false)).toMatchObject({ do: 'go', to: l.to })
    expect(lines.flatMap((l) => l.keys)).not.toContain('t')
  })
})

describe('tour card placement', () => {
  const win = { width: 1200, height: 800 }
  it.each([
    ['right of the target when it fits', { left: 10, top: 100, right: 250, bottom: 130 }, 200, { left: 268, top: 100 }],
    ['below when the right side is too narrow', { left: 900, top: 100, right: 1100, bottom: 130 }, 200, { left: 848, top: 148 }],
    ['above when below does not fit either', { left: 900, top: 700, right: 1100, bottom: 760 }, 200, { left: 848, top: 482 }],
    ['centred without a target; 220 px before it is drawn', null, 0, { left: 430, top: 290 }],
    ['kept 12 px from the top', { left: 900, top: 5, right: 1100, bottom: 790 }, 200, { left: 848, top: 12 }],
  ])('%s', (_, box, height, pos) => {
    expect(placeCard(box, height, win)).toEqual(pos)
  })
})
