// Every write to the brain goes through here. A write names its key: the action ("POST
// /api/schedule/7/run", the default) or the target it changes ("computer:4:allow_agent").
// - By default a key runs one write at a time: a write whose key is still running is not
//   sent (a second press sends nothing).
// - With `last`, writes of one key go out in order, one at a time; one still waiting when a
//   newer comes is never sent, so the last value chosen is the one that stands.
// - Every request, and every `call`, has the time limit of request.js, after which it fails as a
//   lost connection, so no key stays blocked.
// A write that is not sent, or whose owner has closed (useWrites), never settles: nobody is
// left to act on its answer.
import { useEffect, useRef, useState } from 'react'
import { api, within } from './request.js'
import { stream } from './stream.js'
import { withQuery } from './urls.js'

const lanes = new Map() // key → {next: the write waiting, or null}

function start(key, lane, job) {
  // The lane moves on before the answer is handed out, so a caller sees what still runs.
  const settle = (fn, value) => {
    const next = lane.next
    lane.next = null
    if (next) start(key, lane, next)
    else lanes.delete(key)
    fn(value)
  }
  let running
  try {
    running = Promise.resolve(job.send())
  } catch (err) {
    running = Promise.reject(err)
  }
  running.then(
    (v) => settle(job.resolve, v),
    (e) => settle(job.reject, e),
  )
}

// write({path, method = 'POST', body, query}) resolves with the answer; with onEvent (and
// a signal, onOpen) the answer is a stream, read as stream() does; write({key, call}) runs a
// call of the desktop bridge. Options `key` and `last` as above.
export function write({ key, last = false, path, method = 'POST', body, query, onEvent, onOpen, signal, call }) {
  const name = key ?? `${method} ${withQuery(path, query)}`
  let send = () => api(path, { method, body, query })
  if (call) send = () => within(call())
  else if (onEvent) send = () => stream(path, onEvent, { method, body, query, signal, onOpen })
  return new Promise((resolve, reject) => {
    const job = { send, resolve, reject }
    const lane = lanes.get(name)
    if (!lane) {
      const fresh = { next: null }
      lanes.set(name, fresh)
      start(name, fresh, job)
    } else if (last) lane.next = job // the one it replaces is never sent
  })
}

// A write of that key is running or waiting.
export const writing = (key) => lanes.has(key)

// A note's key: its saves, its move and its delete go in order.
export const noteKey = (path) => `note:${path}`

// write() owned by the calling component: once it has gone (a dialog closed, a view left),
// the answers of its writes are dropped. `own(promise)` does the same for any promise.
export function useWrites() {
  const alive = useRef(true)
  useEffect(() => {
    alive.current = true
    return () => {
      alive.current = false
    }
  }, [])
  const [owned] = useState(() => {
    const own = (promise) =>
      new Promise((resolve, reject) =>
        promise.then(
          (v) => alive.current && resolve(v),
          (e) => alive.current && reject(e),
        ),
      )
    const w = (request) => own(write(request))
    w.own = own
    return w
  })
  return owned
}

// What a field keeps once the text sent from it went through: whatever was typed since.
export function afterSent(now, sent) {
  if (now === sent) return ''
  return sent && now.startsWith(sent) ? now.slice(sent.length).replace(/^\s+/, '') : now
}
