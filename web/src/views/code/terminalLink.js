// One attachment of the page to an agent's terminal through the desktop bridge. The data and
// exit listeners are registered before the terminal is opened, so that output sent before
// the id comes back is kept and shown; afterwards only this id's output and exit count.
// Output the widget has taken is acknowledged to the app, which sends no more while too
// much is unacknowledged: a flood waits for the page instead of piling up on its way.
import { isObject } from '../../lib/values.js'

// Output that may arrive before the id: a bounded amount is kept.
export const MAX_EARLY = 256

// Base64 to the bytes it holds (never decoded as text here: a read may end inside a
// character, which the terminal joins with the next one).
export function base64Bytes(text) {
  const bin = atob(text)
  const out = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i += 1) out[i] = bin.charCodeAt(i)
  return out
}

const quiet = (p) => Promise.resolve(p).catch(() => {})

// terminal: the bridge's terminal group. Callbacks: write(bytes, done) (done() once the
// widget has taken the bytes), opened(id), exited(), failed(error). Returns {input(text),
// resize(cols, rows), leave()}.
export function attachTerminal(terminal, { agent, cols, rows, write, opened, exited, failed }) {
  let id = null
  let gone = false
  let ended = false
  let early = []

  const acknowledge = (tid, count) => {
    if (!gone && typeof terminal.ack === 'function') quiet(terminal.ack(tid, count))
  }
  const take = (kind, e) => {
    if (ended) return
    if (kind === 'data') {
      let bytes
      try {
        bytes = base64Bytes(e.data)
      } catch {
        return // not Base64: nothing to show
      }
      const tid = e.id
      write(bytes, () => acknowledge(tid, bytes.length))
    } else {
      ended = true
      exited()
    }
  }
  const heard = (kind) => (e) => {
    if (gone || !isObject(e) || typeof e.id !== 'string') return
    if (kind === 'data' && typeof e.data !== 'string') return
    if (id === null) {
      if (early.length < MAX_EARLY) early.push([kind, e])
    } else if (e.id === id) {
      take(kind, e)
    }
  }
  const offData = terminal.onData(heard('data'))
  const offExit = terminal.onExit(heard('exit'))

  new Promise((resolve) => resolve(terminal.open(agent, cols, rows)))
    .then(
      (tid) => {
        // The view has gone meanwhile: the new terminal is closed at once, never shown.
        if (gone) return quiet(typeof tid === 'string' && terminal.close(tid))
        if (typeof tid !== 'string' || !tid) throw new Error('The app opened no terminal')
        id = tid
        const kept = early
        early = []
        opened(id)
        for (const [kind, e] of kept) if (e.id === id) take(kind, e)
      },
    )
    .catch((err) => {
      early = []
      if (!gone) failed(err)
    })

  return {
    input(text) {
      if (id !== null && !ended && !gone) quiet(terminal.write(id, text))
    },
    resize(c, r) {
      if (id !== null && !ended && !gone) quiet(terminal.resize(id, c, r))
    },
    leave() {
      if (gone) return
      gone = true
      early = []
      if (typeof offData === 'function') offData()
      if (typeof offExit === 'function') offExit()
      if (id !== null) quiet(terminal.close(id))
    },
  }
}
