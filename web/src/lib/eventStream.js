// The one event socket (/api/events): live updates for every view, with its snapshot of
// voice devices, transcript, history, latencies and presence.
import { connection, desktop } from './connection.js'
import { clientIdentity, isStandalone } from './identity.js'
import { createStore } from './store.js'
import { socketUrl } from './urls.js'
import { event } from './records/events.js'
import { device } from './records/status.js'
import { list } from './records/fields.js'

export const TRANSCRIPT_TYPES = new Set([
  'user',
  'assistant',
  'announcement',
  'latency',
  'interrupted',
  'system',
  'notification',
])
export const LIMITS = { transcript: 300, history: 600, latencies: 50 }
export const UNAUTHORIZED_CLOSE = 4401

// 800, 1600, 3200, 6400, then 10000 ms, before jitter.
export const backoffMs = (retry) => Math.min(10000, 800 * 2 ** Math.min(retry - 1, 4))

const EMPTY = {
  status: 'idle',
  devices: [],
  transcript: [],
  history: [],
  latencies: [],
  presence: null,
}

const last = (list, n) => (list.length > n ? list.slice(list.length - n) : list)
const atOf = (m) => m.at ?? 0

// Appends the entries whose (type, at) pair is new, then sorts by time.
export function mergeEntries(kept, incoming) {
  const seen = new Set(kept.map((m) => `${m.type}\u0000${m.at}`))
  const out = [...kept]
  for (const m of incoming) {
    const key = `${m.type}\u0000${m.at}`
    if (seen.has(key)) continue
    seen.add(key)
    out.push(m)
  }
  return out.sort((a, b) => atOf(a) - atOf(b))
}

const events = list(event)
const devicesOf = list(device, 'name')

function defaultIdentity() {
  return clientIdentity({
    bridge: desktop(),
    userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
    standalone: isStandalone(),
  })
}

export function createEventStream({
  openSocket = (url) => new WebSocket(url),
  identity = defaultIdentity,
  token = () => connection().token,
  url = (query) => socketUrl('/api/events', query),
  random = Math.random,
  now = () => Date.now() / 1000,
} = {}) {
  const store = createStore(EMPTY)
  const listeners = [] // {types: Set | null, fn}
  let stopped = true
  let socket = null
  let retry = 0
  let opens = 0
  let timer = null
  let onUnauthorized = null

  const update = (part) => store.set({ ...store.get(), ...part })

  function connect() {
    if (stopped || !token()) return
    update({ status: retry > 0 ? 'reconnecting' : 'connecting' })
    let ws
    try {
      ws = openSocket(url(identity()))
    } catch {
      scheduleReconnect()
      return
    }
    socket = ws
    ws.onopen = () => {
      if (socket !== ws) return
      retry = 0
      opens += 1
      update({ status: 'live' })
      // After a gap, lists reload from this.
      if (opens > 1) handle({ type: 'socket_reopen', at: now() })
    }
    ws.onmessage = (e) => {
      if (socket !== ws || typeof e.data !== 'string') return
      let message
      try {
        message = JSON.parse(e.data)
      } catch {
        return
      }
      handle(message)
    }
    ws.onclose = (e) => {
      if (socket !== ws) return
      socket = null
      if (e.code === UNAUTHORIZED_CLOSE) {
        stop()
        onUnauthorized?.()
        return
      }
      scheduleReconnect()
    }
    ws.onerror = () => {} // a close follows
  }

  function scheduleReconnect() {
    if (stopped) return
    retry += 1
    update({ status: 'reconnecting' })
    clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      connect()
    }, backoffMs(retry) + random() * 400)
  }

  function stop() {
    stopped = true
    clearTimeout(timer)
    timer = null
    const ws = socket
    socket = null
    if (ws) {
      try {
        ws.close()
      } catch {
        // Closing a socket that never opened may throw; it is gone either way.
      }
    }
    update({ status: 'idle' })
  }

  function start(unauthorized) {
    onUnauthorized = unauthorized ?? null
    if (!stopped) return
    stopped = false
    retry = 0
    opens = 0
    connect()
  }

  function dispatch(message) {
    for (const l of [...listeners]) {
      if (l.types && !l.types.has(message.type)) continue
      try {
        l.fn(message)
      } catch (err) {
        console.error(err)
      }
    }
  }

  function handle(raw) {
    const message = event(raw)
    if (!message) return
    if (message.at === undefined) message.at = now()
    const { type, at } = message
    if (type === 'heartbeat') return
    const s = store.get()
    const next = {}
    if (type === 'state' && message.device) {
      const state = message.state ?? ''
      const known = s.devices.some((d) => d.name === message.device)
      next.devices = known
        ? s.devices.map((d) => (d.name === message.device ? { ...d, state } : d))
        : [...s.devices, { name: message.device, state, connected_at: at }]
    } else if (type === 'device' && message.device) {
      next.devices = s.devices.filter((d) => d.name !== message.device)
      if (message.connected === true) {
        next.devices.push({ name: message.device, state: 'sleeping', connected_at: at })
      }
    } else if (type === 'presence' && message.surfaces) {
      next.presence = { surfaces: message.surfaces, counts: message.counts ?? {}, at }
    }
    if (TRANSCRIPT_TYPES.has(type)) next.transcript = last([...s.transcript, message], LIMITS.transcript)
    if (type === 'latency' && message.seconds != null) {
      next.latencies = last([...s.latencies, message.seconds], LIMITS.latencies)
    }
    if (type !== 'presence' && !type.startsWith('socket_')) {
      next.history = last([...s.history, message], LIMITS.history)
    }
    if (Object.keys(next).length) update(next)
    dispatch(message)
  }

  // Merges the brain's recent history from its status record.
  function seed(status) {
    if (!status || typeof status !== 'object') return
    const s = store.get()
    const next = {}
    if (Array.isArray(status.devices)) next.devices = devicesOf(status.devices)
    if (Array.isArray(status.history)) {
      const entries = events(status.history)
      const spoken = last(entries.filter((m) => TRANSCRIPT_TYPES.has(m.type)), LIMITS.transcript)
      next.transcript = last(mergeEntries(s.transcript, spoken), LIMITS.transcript)
      next.history = last(mergeEntries(s.history, entries), LIMITS.history)
      next.latencies = last(
        next.history.filter((m) => m.type === 'latency' && m.seconds != null).map((m) => m.seconds),
        LIMITS.latencies,
      )
    }
    update(next)
  }

  // types: a list (or one type), or null for every message.
  function listen(types, fn) {
    const entry = { types: types == null ? null : new Set([].concat(types)), fn }
    listeners.push(entry)
    return () => {
      const i = listeners.indexOf(entry)
      if (i >= 0) listeners.splice(i, 1)
    }
  }

  return {
    start,
    stop,
    seed,
    inject: handle,
    setDevices: (list) => update({ devices: devicesOf(list) }),
    clearTranscript: () => update({ transcript: [] }),
    listen,
    // fn runs once the matching messages (and socket_reopen) pause for `delay` ms.
    listenDebounced(types, fn, delay = 350) {
      let pending = null
      const off = listen([...[].concat(types ?? []), 'socket_reopen'], () => {
        clearTimeout(pending)
        pending = setTimeout(() => {
          pending = null
          fn()
        }, delay)
      })
      return () => {
        clearTimeout(pending)
        off()
      }
    },
    snapshot: store.get,
    subscribe: store.subscribe,
    store,
  }
}

// The app's one instance.
export const eventStream = createEventStream()
