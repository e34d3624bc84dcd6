import { describe, expect, it, vi } from 'vitest'
import {
  clickCount,
  createKeyRules,
  createTypingBuffer,
  isDrag,
  keyName,
  pointerButton,
  reconnectDelay,
  toFraction,
  wheelScroll,
  wheelSteps,
} from './input.js'
import { createLiveSession } from './liveSession.js'
import { presetFor } from './presets.js'

describe('click counting', () => {
  // Each row: clicks as [ms, button, x, y] and the counts they send.
  it.each([
    ['three quick clicks, then a fourth', [[0, 'left', 0.5, 0.5], [200, 'left', 0.5, 0.5], [400, 'left', 0.5, 0.5], [600, 'left', 0.5, 0.5]], [1, 2, 3, 3]],
    ['449 ms apart counts, 450 ms does not', [[0, 'left', 0.2, 0.2], [449, 'left', 0.2, 0.2], [899, 'left', 0.2, 0.2]], [1, 2, 1]],
    ['another button starts again', [[0, 'left', 0.2, 0.2], [100, 'right', 0.2, 0.2]], [1, 1]],
    ['within 0.01 counts, further does not', [[0, 'left', 0.5, 0.5], [100, 'left', 0.51, 0.49], [200, 'left', 0.5211, 0.49]], [1, 2, 1]],
  ])('%s', (_, clicks, counts) => {
    let prev = null
    const got = clicks.map(([at, button, x, y]) => {
      const click = { at, button, x, y }
      click.count = clickCount(prev, click)
      prev = click
      return click.count
    })
    expect(got).toEqual(counts)
  })
})

describe('drag threshold', () => {
  it.each([
    [5, 0, false],
    [0, -5, false],
    [6, 0, true],
    [3, 4, false], // 5 px on the diagonal
    [4, 4, true],
  ])('a move of (%i, %i) px is a drag: %s', (dx, dy, drag) => {
    expect(isDrag(dx, dy)).toBe(drag)
  })
})

describe('wheel accumulation', () => {
  const burst = (events) => {
    let dx = 0
    let dy = 0
    for (const e of events) {
      const s = wheelSteps(e)
      dx += s.dx
      dy += s.dy
    }
    return wheelScroll(dx, dy)
  }
  it.each([
    ['three line steps of 3 lines', [1, 1, 1].map(() => ({ deltaMode: 1, deltaX: 0, deltaY: 3 })), { direction: 'down', amount: 3 }],
    ['pixels upward', [{ deltaMode: 0, deltaX: 0, deltaY: -120 }, { deltaMode: 0, deltaX: 0, deltaY: -100 }], { direction: 'up', amount: 2 }],
    ['one page', [{ deltaMode: 2, deltaX: 0, deltaY: 1 }], { direction: 'down', amount: 3 }],
    ['a large burst is held to 15', [{ deltaMode: 0, deltaX: 0, deltaY: 4000 }], { direction: 'down', amount: 15 }],
    ['sideways wins when larger', [{ deltaMode: 0, deltaX: -300, deltaY: 100 }], { direction: 'left', amount: 3 }],
    ['a tie goes vertical', [{ deltaMode: 0, deltaX: 100, deltaY: 100 }], { direction: 'down', amount: 1 }],
    ['too small to send', [{ deltaMode: 0, deltaX: 20, deltaY: 40 }], null],
  ])('%s', (_, events, scroll) => {
    expect(burst(events)).toEqual(scroll)
  })
})

describe('key mapping', () => {
  it.each([
    [{ key: 'Enter', code: 'Enter' }, 'return'],
    [{ key: 'Backspace', code: 'Backspace' }, 'delete'],
    [{ key: 'Delete', code: 'Delete' }, 'forwarddelete'],
    [{ key: 'ArrowLeft', code: 'ArrowLeft' }, 'left'],
    [{ key: 'PageDown', code: 'PageDown' }, 'pagedown'],
    [{ key: ' ', code: 'Space' }, 'space'],
    [{ key: 'F12', code: 'F12' }, 'f12'],
    // A letter or digit is named by what it types, whatever the layout.
    [{ key: 'z', code: 'KeyW', ctrlKey: true }, 'z'], // AZERTY
    [{ key: 'Q', code: 'KeyA', shiftKey: true }, 'q'], // AZERTY
    [{ key: 'y', code: 'KeyZ' }, 'y'], // QWERTZ
    [{ key: 'я', code: 'KeyZ' }, 'я'],
    [{ key: 'é', code: 'Digit2' }, 'é'], // AZERTY
    [{ key: '1', code: 'Digit1', shiftKey: true }, '1'], // AZERTY
    [{ key: 'å', code: 'KeyA', altKey: true }, 'å'],
    // A symbol on a letter or digit key names that key.
    [{ key: '&', code: 'Digit1', ctrlKey: true }, '1'], // AZERTY
    [{ key: '¡', code: 'Digit1' }, '1'],
    [{ key: 'C', code: 'KeyC' }, 'c'],
    [{ key: '/', code: 'Slash' }, '/'],
    [{ key: 'Insert', code: 'Insert' }, null],
    [{ key: 'F100', code: '' }, null],
  ])('%j is %s', (e, name) => {
    expect(keyName(e)).toBe(name)
  })
})

it.each([
  [0, 'left'],
  [1, 'middle'],
  [2, 'right'],
  [3, null], // back
  [4, null], // forward
  [5, null],
  [-1, null],
])('mouse button %i is %s', (button, name) => {
  expect(pointerButton(button)).toBe(name)
})

describe('key rules and the typing buffer', () => {
  // Presses as [ms, key event]; what the brain gets, in order.
  function play(presses) {
    const timers = []
    const sent = []
    const buffer = createTypingBuffer((text) => sent.push(['type', text]), {
      setTimer: (fn) => timers.push(fn) && timers.length,
      clearTimer: (n) => (timers[n - 1] = null),
    })
    const rules = createKeyRules()
    for (const [at, e] of presses) {
      const r = rules(e, at)
      if (r.kind === 'type') buffer.add(r.text)
      else if (r.kind === 'key') {
        buffer.flush()
        sent.push(['key', r.key, r.modifiers])
      } else if (r.kind === 'release') sent.push(['release'])
    }
    for (const t of timers) t?.()
    return sent
  }
  const k = (key, extra = {}) => ({ key, code: '', ...extra })

  it.each([
    ['typed text goes before Return', [[0, k('a')], [10, k('b')], [20, k('Enter')]], [['type', 'ab'], ['key', 'return', []]]],
    ['shifted letters are text', [[0, k('H', { shiftKey: true })], [5, k('i')]], [['type', 'Hi']]],
    ['a shortcut flushes and is a key', [[0, k('x')], [5, k('c', { code: 'KeyC', ctrlKey: true })]], [['type', 'x'], ['key', 'c', ['ctrl']]]],
    ['modifiers in order', [[0, k('z', { code: 'KeyZ', metaKey: true, shiftKey: true, altKey: true, ctrlKey: true })]], [['key', 'z', ['cmd', 'ctrl', 'option', 'shift']]]],
    ['modifiers alone and composition are ignored', [[0, k('Shift')], [1, k('Meta')], [2, k('a', { isComposing: true })], [3, k('Process')]], []],
    ['Escape, then Escape soon after releases', [[0, k('Escape')], [500, k('Escape')]], [['key', 'escape', []], ['release']]],
    ['Escapes far apart are both sent', [[0, k('Escape')], [700, k('Escape')]], [['key', 'escape', []], ['key', 'escape', []]]],
    ['after a release the next Escape is sent', [[0, k('Escape')], [100, k('Escape')], [200, k('Escape')]], [['key', 'escape', []], ['release'], ['key', 'escape', []]]],
  ])('%s', (_, presses, sent) => {
    expect(play(presses)).toEqual(sent)
  })

  it('sends one batch once typing pauses, and nothing after drop', () => {
    vi.useFakeTimers()
    try {
      const sent = []
      const buffer = createTypingBuffer((t) => sent.push(t))
      buffer.add('h')
      vi.advanceTimersByTime(59)
      buffer.add('i')
      vi.advanceTimersByTime(59)
      expect(sent).toEqual([])
      vi.advanceTimersByTime(1)
      expect(sent).toEqual(['hi'])
      buffer.add('x')
      buffer.drop()
      vi.advanceTimersByTime(100)
      expect(sent).toEqual(['hi'])
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('letterbox coordinates', () => {
  const box = { width: 1000, height: 500 }
  const wide = { width: 1600, height: 1000 } // drawn 800 × 500, 100 px bars left and right
  const tall = { width: 1000, height: 1000 } // drawn 500 × 500, 250 px bars
  it.each([
    [500, 250, box, wide, { x: 0.5, y: 0.5 }],
    [100, 0, box, wide, { x: 0, y: 0 }],
    [900, 500, box, wide, { x: 1, y: 1 }],
    [99, 250, box, wide, null],
    [901, 250, box, wide, null],
    [350, 123, box, wide, { x: 0.3125, y: 0.246 }],
    [250, 250, box, tall, { x: 0, y: 0.5 }],
    [249, 250, box, tall, null],
    [300, 100, { width: 900, height: 300 }, { width: 900, height: 300 }, { x: 0.3333, y: 0.3333 }],
    [10, 10, box, { width: 0, height: 0 }, null],
  ])('(%i, %i) in %j on %j is %j', (x, y, b, picture, at) => {
    expect(toFraction(x, y, b, picture)).toEqual(at)
  })
})

describe('reconnect delays', () => {
  it.each([
    [1, 1000],
    [2, 2000],
    [7, 7000],
    [8, 8000],
    [30, 8000],
  ])('after %i failures, %i ms', (retries, ms) => {
    expect(reconnectDelay(retries)).toBe(ms)
  })

  it('presets: a stored id not in the table means balanced', () => {
    expect(presetFor('sharp')).toMatchObject({ fps: 2, quality: 80, max: 1920 })
    expect(presetFor('turbo').id).toBe('balanced')
    expect(presetFor(null).id).toBe('balanced')
  })
})

// A socket the test drives by hand.
function fakeSockets() {
  const made = []
  class FakeSocket {
    constructor(url) {
      this.url = url
      this.readyState = 0
      this.sent = []
      made.push(this)
    }
    send(text) {
      this.sent.push(JSON.parse(text))
    }
    close() {
      this.readyState = 3
    }
    open() {
      this.readyState = 1
      this.onopen?.()
    }
    drop(code) {
      this.readyState = 3
      this.onclose?.({ code })
    }
  }
  return { made, FakeSocket }
}

describe('live session', () => {
  function start() {
    const { made, FakeSocket } = fakeSockets()
    const timers = []
    const seen = []
    const on = {
      status: (s, e) => seen.push(e ? `${s}: ${e}` : s),
      meta: (m) => seen.push(['meta', m.width, m.height]),
      control: (s, d) => seen.push(['control', s, d]),
      dropped: () => seen.push('dropped'),
      picture: (b) => seen.push(['picture', b]),
    }
    let decodes = 0
    const release = []
    const decode = (blob) =>
      new Promise((resolve, reject) => {
        decodes += 1
        release.push(() => (blob.bad ? reject(new Error('no')) : resolve(blob.name)))
      })
    const s = createLiveSession({
      url: () => `ws://brain/live?n=${made.length}`,
      on,
      WebSocketImpl: FakeSocket,
      decode,
      setTimer: (fn, ms) => timers.push([fn, ms]),
      clearTimer: () => {},
    })
    s.start()
    return { s, made, timers, seen, release, decodes: () => decodes }
  }

  it('reconnects after an ordinary close, 1 s then 2 s, and starts over once open', () => {
    const t = start()
    t.made[0].drop(1006)
    expect(t.timers.map((x) => x[1])).toEqual([1000])
    t.timers[0][0]()
    t.made[1].drop(1006)
    expect(t.timers.map((x) => x[1])).toEqual([1000, 2000])
    t.timers[1][0]()
    t.made[2].open()
    t.made[2].drop(1001)
    expect(t.timers.map((x) => x[1])).toEqual([1000, 2000, 1000])
  })

  it.each([
    [4404, 'error: This computer was removed'],
    [4401, 'error: Not signed in'],
  ])('close %i stops for good with "%s"', (code, text) => {
    const t = start()
    t.made[0].open()
    t.made[0].drop(code)
    expect(t.timers).toEqual([])
    expect(t.seen.slice(-2)).toEqual(['dropped', text])
  })

  it('decodes one picture at a time; the newest waiting one replaces the others; bad ones are dropped', async () => {
    const t = start()
    const ws = t.made[0]
    ws.open()
    // Pictures arrive as blobs, not text.
    for (const data of [{ name: 'p1' }, { name: 'p2' }, { bad: true }, { name: 'p4' }]) ws.onmessage({ data })
    await vi.waitFor(() => expect(t.decodes()).toBe(1))
    t.release.shift()()
    await vi.waitFor(() => expect(t.decodes()).toBe(2))
    t.release.shift()()
    await new Promise((r) => setTimeout(r, 0))
    ws.onmessage({ data: { bad: true } })
    ws.onmessage({ data: { name: 'p6' } })
    await vi.waitFor(() => expect(t.decodes()).toBe(3))
    t.release.shift()()
    await vi.waitFor(() => expect(t.decodes()).toBe(4))
    t.release.shift()()
    await new Promise((r) => setTimeout(r, 0))
    expect(t.seen.filter((x) => x[0] === 'picture')).toEqual([['picture', 'p1'], ['picture', 'p4'], ['picture', 'p6']])
  })

  it('reads meta, control and error messages and drops what is not JSON', () => {
    const t = start()
    const ws = t.made[0]
    ws.open()
    for (const data of ['{"type":"meta","width":1280,"height":800}', 'nonsense', '{"type":"control","state":"denied"}', '{"type":"control","state":"maybe"}', '{"type":"error"}']) {
      ws.onmessage({ data })
    }
    expect(t.seen).toEqual(['connecting', 'live', ['meta', 1280, 800], ['control', 'denied', ''], 'error: Something went wrong'])
  })

  it('sends only while open, and nothing after stop', () => {
    const t = start()
    const ws = t.made[0]
    t.s.send({ type: 'settings', fps: 1 })
    ws.open()
    t.s.send({ type: 'settings', fps: 8 })
    t.s.stop()
    t.s.send({ type: 'settings', fps: 2 })
    expect(ws.sent).toEqual([{ type: 'settings', fps: 8 }])
    expect(ws.readyState).toBe(3)
  })
})
