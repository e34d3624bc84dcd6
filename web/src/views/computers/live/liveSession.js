// One live view's socket: connects, decodes pictures one at a time (a newer picture replaces
// the one waiting), reconnects after ordinary closes and stops for good on a removed computer
// or a refused access code. Everything the view shows arrives through the callbacks.
import { asText } from '../../../lib/values.js'
import { reconnectDelay } from './input.js'

export const REMOVED = 4404
export const NOT_SIGNED_IN = 4401

// url() gives the address for the next connection (the current preset). Callbacks:
// status(state, error?) with state connecting | live | error; meta({width, height});
// control(state, detail); dropped() after a connection ended; picture(bitmap).
export function createLiveSession({ url, on, WebSocketImpl = WebSocket, decode = (blob) => createImageBitmap(blob), setTimer = setTimeout, clearTimer = clearTimeout }) {
  let ws = null
  let stopped = false
  let retries = 0
  let timer = null
  let decoding = false
  let pending = null

  function connect() {
    timer = null
    if (stopped) return
    on.status('connecting')
    let socket
    try {
      socket = new WebSocketImpl(url())
    } catch {
      return retry()
    }
    ws = socket
    socket.binaryType = 'blob'
    socket.onopen = () => {
      if (ws !== socket) return
      retries = 0
      on.status('live')
    }
    socket.onmessage = (e) => {
      if (ws === socket) receive(e.data)
    }
    socket.onclose = (e) => {
      if (ws !== socket) return
      ws = null
      pending = null
      if (stopped) return
      on.dropped()
      if (e.code === REMOVED) return on.status('error', 'This computer was removed')
      if (e.code === NOT_SIGNED_IN) return on.status('error', 'Not signed in')
      retry()
    }
  }

  function retry() {
    if (stopped) return
    retries += 1
    on.status('connecting')
    timer = setTimer(connect, reconnectDelay(retries))
  }

  function receive(data) {
    if (typeof data !== 'string') return picture(data)
    let m
    try {
      m = JSON.parse(data)
    } catch {
      return // not JSON: dropped
    }
    if (!m || typeof m !== 'object') return
    if (m.type === 'meta') {
      const width = Number(m.width)
      const height = Number(m.height)
      if (width > 0 && height > 0) on.meta({ width, height })
    } else if (m.type === 'control') {
      if (m.state === 'granted' || m.state === 'asking' || m.state === 'denied') on.control(m.state, asText(m.detail))
    } else if (m.type === 'error') {
      on.status('error', asText(m.detail) || 'Something went wrong')
    }
  }

  // At most one decode at a time and one picture waiting: a slow page shows the newest.
  function picture(blob) {
    if (decoding) {
      pending = blob
      return
    }
    decoding = true
    Promise.resolve()
      .then(() => decode(blob))
      .then(
        (bitmap) => {
          if (stopped) bitmap?.close?.()
          else on.picture(bitmap)
        },
        () => {}, // undecodable: dropped
      )
      .finally(() => {
        decoding = false
        const next = pending
        pending = null
        if (next && !stopped) picture(next)
      })
  }

  return {
    start: connect,
    // JSON to the brain, only while the socket is open.
    send(message) {
      if (ws && ws.readyState === 1) ws.send(JSON.stringify(message))
    },
    // The view is going away: no more callbacks, reconnects or decodes.
    stop() {
      stopped = true
      pending = null
      if (timer !== null) clearTimer(timer)
      timer = null
      const socket = ws
      ws = null
      if (socket) {
        socket.onopen = socket.onmessage = socket.onclose = null
        try {
          socket.close()
        } catch {
          // Already closing.
        }
      }
    },
  }
}
