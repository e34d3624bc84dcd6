import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createEventStream } from './eventStream.js'

// A socket the test drives by hand.
class FakeSocket {
  constructor(url) {
    this.url = url
    this.closed = false
  }
  open() {
    this.onopen?.({})
  }
  message(data) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) })
  }
  closeWith(code) {
    this.onclose?.({ code })
  }
  close() {
    this.closed = true
  }
}

let sockets
let token
function makeStream(extra = {}) {
  sockets = []
  token = 'tok'
  return createEventStream({
    openSocket: (url) => {
      const s = new FakeSocket(url)
      sockets.push(s)
      return s
    },
    identity: () => ({ client: 'web', cid: 'c1', name: 'Chrome on Linux', platform: 'Linux' }),
    token: () => token,
    url: (q) => `ws://brain/api/events?${new URLSearchParams({ ...q, token }).toString()}`,
    random: () => 0.5,
    now: () => 1000,
    ...extra,
  })
}
const latest = () => sockets[sockets.length - 1]

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('event socket', () => {
  it('opens with the identity query and goes live', () => {
    const es = makeStream()
    es.start(() => {})
    expect(es.snapshot().status).toBe('connecting')
    expect(latest().url).toBe('ws://brain/api/events?client=web&cid=c1&name=Chrome+on+Linux&platform=Linux&token=tok')
    latest().open()
    expect(es.snapshot().status).toBe('live')
  })

  it('does nothing without an access code', () => {
    const es = makeStream()
    token = ''
    es.start(() => {})
    expect(sockets).toHaveLength(0)
  })

  it('backs off 0.8, 1.6, 3.2, 6.4 then 10 s (plus jitter) and resets after an open', () => {
    const es = makeStream()
    es.start(() => {})
    const waits = []
    for (let i = 0; i < 6; i += 1) {
      const before = sockets.length
      latest().closeWith(1006)
      expect(es.snapshot().status).toBe('reconnecting')
      let waited = 0
      while (sockets.length === before) {
        vi.advanceTimersByTime(100)
        waited += 100
      }
      waits.push(waited)
    }
    expect(waits).toEqual([1000, 1800, 3400, 6600, 10200, 10200]) // + 200 ms jitter, in 100 ms steps
    latest().open()
    latest().closeWith(1000)
    vi.advanceTimersByTime(999)
    expect(sockets).toHaveLength(7)
    vi.advanceTimersByTime(1)
    expect(sockets).toHaveLength(8)
  })

  it('a socket that cannot be built retries later', () => {
    let fail = true
    const es = makeStream({
      openSocket: (url) => {
        if (fail) throw new SyntaxError('bad url')
        const s = new FakeSocket(url)
        sockets.push(s)
        return s
      },
    })
    es.start(() => {})
    expect(es.snapshot().status).toBe('reconnecting')
    fail = false
    vi.advanceTimersByTime(1000)
    expect(sockets).toHaveLength(1)
  })

  it('4401 stops for good and tells the shell', () => {
    const es = makeStream()
    const unauthorized = vi.fn()
    es.start(unauthorized)
    latest().open()
    latest().closeWith(4401)
    expect(es.snapshot().status).toBe('idle')
    expect(unauthorized).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(60000)
    expect(sockets).toHaveLength(1)
  })

  it('stop cancels the pending reconnect; a stale socket closing changes nothing', () => {
    const es = makeStream()
    es.start(() => {})
    const first = latest()
    first.closeWith(1006)
    es.stop()
    vi.advanceTimersByTime(60000)
    expect([sockets.length, es.snapshot().status]).toEqual([1, 'idle'])

    es.start(() => {})
    const second = latest()
    second.open()
    first.closeWith(1006) // a late event from the old socket
    first.message({ type: 'chat', at: 1 })
    expect(es.snapshot()).toMatchObject({ status: 'live', history: [] })
    expect(second.closed).toBe(false)
  })

  it('tells listeners of a reopen from the second open on, outside the history', () => {
    const es = makeStream()
    const seen = []
    es.listen(null, (m) => seen.push(m.type))
    es.start(() => {})
    latest().open()
    latest().closeWith(1006)
    vi.advanceTimersByTime(1200)
    latest().open()
    expect(seen).toEqual(['socket_reopen'])
    expect(es.snapshot().history).toEqual([])
  })
})

describe('messages', () => {
  function live() {
    const es = makeStream()
    es.start(() => {})
    latest().open()
    return es
  }

  it('drops heartbeats and unreadable messages; fills in a missing time', () => {
    const es = live()
    const seen = []
    es.listen(null, (m) => seen.push(m))
    latest().message({ type: 'heartbeat', at: 5 })
    latest().message('{nope')
    latest().message([1, 2])
    latest().message({ at: 3 })
    latest().message({ type: 'chat', at: 'soon' })
    expect(seen).toEqual([{ type: 'chat', at: 1000 }])
    expect(es.snapshot().history).toEqual([{ type: 'chat', at: 1000 }])
  })

  it('keeps devices, presence, transcript, history and latencies', () => {
    const es = live()
    const send = (m) => latest().message(m)
    send({ type: 'device', device: 'kitchen', connected: true, at: 1 })
    send({ type: 'state', device: 'kitchen', state: 'listening', at: 2 })
    send({ type: 'state', device: 'desk', state: 'thinking', at: 3 })
    send({ type: 'device', device: 'kitchen', connected: false, at: 4 })
    send({ type: 'presence', surfaces: [{ id: 'a' }], at: 5 })
    send({ type: 'user', text: 'hi', at: 6 })
    send({ type: 'latency', seconds: 1.5, at: 7 })
    send({ type: 'latency', seconds: 'slow', at: 8 })
    const s = es.snapshot()
    expect(s.devices).toEqual([{ name: 'desk', state: 'thinking', connected_at: 3 }])
    expect(s.presence).toEqual({ surfaces: [{ id: 'a', kind: '', name: '', detail: '', online: true, busy: false }], counts: {}, at: 5 })
    expect(s.transcript.map((m) => m.at)).toEqual([6, 7, 8])
    expect(s.latencies).toEqual([1.5])
    expect(s.history.map((m) => m.at)).toEqual([1, 2, 3, 4, 6, 7, 8]) // presence is not history
  })

  it('keeps the last 300 transcript, 600 history and 50 latencies', () => {
    const es = live()
    for (let i = 1; i <= 700; i += 1) es.inject({ type: 'latency', seconds: i, at: i })
    const s = es.snapshot()
    expect([s.transcript.length, s.transcript[0].at]).toEqual([300, 401])
    expect([s.history.length, s.history[0].at]).toEqual([600, 101])
    expect([s.latencies.length, s.latencies[0]]).toEqual([50, 651])
  })

  it('runs listeners in order, by type, past one that throws', () => {
    const es = live()
    const seen = []
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    es.listen(['chat'], () => {
      seen.push('first')
      throw new Error('view bug')
    })
    const off = es.listen('chat', () => seen.push('second'))
    es.listen(['task'], () => seen.push('task only'))
    es.inject({ type: 'chat', at: 1 })
    off()
    es.inject({ type: 'chat', at: 2 })
    expect(seen).toEqual(['first', 'second', 'first'])
    expect(error).toHaveBeenCalledTimes(2)
    error.mockRestore()
  })

  it('a debounced listener runs once per pause, also after a reopen, and not after unsubscribing', () => {
    const es = live()
    const fn = vi.fn()
    const off = es.listenDebounced(['chat'], fn, 350)
    es.inject({ type: 'chat', at: 1 })
    vi.advanceTimersByTime(300)
    es.inject({ type: 'chat', at: 2 })
    es.inject({ type: 'task', at: 3 })
    vi.advanceTimersByTime(349)
    expect(fn).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(fn).toHaveBeenCalledTimes(1)
    es.inject({ type: 'socket_reopen', at: 4 })
    vi.advanceTimersByTime(350)
    expect(fn).toHaveBeenCalledTimes(2)
    es.inject({ type: 'chat', at: 5 })
    off()
    vi.advanceTimersByTime(1000)
    expect(fn).toHaveBeenCalledTimes(2)
  })
})

describe('seeding', () => {
  it('replaces devices and merges history without duplicates, in time order', () => {
    const es = makeStream()
    es.inject({ type: 'user', text: 'live', at: 20 })
    es.inject({ type: 'chat', at: 5 })
    es.seed({
      devices: [{ name: 'desk', state: 'sleeping', connected_at: 1 }, 'junk'],
      history: [
        { type: 'chat', at: 5 },
        { type: 'assistant', text: 'old', at: 10 },
        { type: 'latency', seconds: 0.4, at: 11 },
        { type: 'user', text: 'live', at: 20 },
        'junk',
      ],
    })
    const s = es.snapshot()
    expect(s.devices).toEqual([{ name: 'desk', state: 'sleeping', connected_at: 1 }])
    expect(s.history.map((m) => `${m.type}@${m.at}`)).toEqual(['chat@5', 'assistant@10', 'latency@11', 'user@20'])
    expect(s.transcript.map((m) => `${m.type}@${m.at}`)).toEqual(['assistant@10', 'latency@11', 'user@20'])
    expect(s.latencies).toEqual([0.4])
  })

  it('cuts a long history to the last 600', () => {
    const es = makeStream()
    es.seed({ history: Array.from({ length: 900 }, (_, i) => ({ type: 'task', at: i })) })
    expect([es.snapshot().history.length, es.snapshot().history[0].at]).toEqual([600, 300])
  })
})
