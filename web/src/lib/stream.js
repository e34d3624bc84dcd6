import { ApiError, CANT_REACH, isAbort } from './errors.js'
import { rawRequest } from './request.js'
import { isObject } from './values.js'

const BLANK_LINE = /\r?\n\r?\n/

// One block of an event stream: its "data:" lines joined; null when there is no object.
export function parseBlock(block) {
  const data = block
    .split(/\r?\n/)
    .filter((line) => line.startsWith('data:'))
    .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5))
    .join('\n')
  if (data === '') return null
  try {
    const value = JSON.parse(data)
    return isObject(value) ? value : null
  } catch {
    return null
  }
}

// Reads server-sent events from a byte stream, handing each event object to onEvent.
export async function readEvents(body, onEvent, signal) {
  const reader = body.getReader()
  const decoder = new TextDecoder('utf-8')
  let buffer = ''
  const drain = () => {
    for (let m = BLANK_LINE.exec(buffer); m; m = BLANK_LINE.exec(buffer)) {
      const block = buffer.slice(0, m.index)
      buffer = buffer.slice(m.index + m[0].length)
      const event = parseBlock(block)
      if (event) onEvent(event)
    }
  }
  const onAbort = () => reader.cancel().catch(() => {})
  signal?.addEventListener('abort', onAbort)
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError')
      const { done, value } = await reader.read()
      if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError')
      if (done) break
      buffer += decoder.decode(value, { stream: true })
      drain()
    }
    buffer += decoder.decode()
    drain()
    if (buffer.trim() !== '') {
      const event = parseBlock(buffer)
      if (event) onEvent(event)
    }
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}

// A page being left or reloaded cuts its streams, from the moment the browser begins to
// leave it: its own doing, not a lost connection.
let leaving = false
if (typeof window !== 'undefined') {
  const left = () => (leaving = true)
  window.addEventListener('beforeunload', left)
  window.addEventListener('pagehide', left)
  window.addEventListener('pageshow', () => (leaving = false))
}

// True when a body was read; false on 204 or no body. options.onOpen() runs once the answer
// has begun. A connection lost after that is an ApiError marked `cut`: the brain had the
// request.
export async function stream(path, onEvent, options = {}) {
  const res = await rawRequest(path, options)
  if (res.status === 204 || !res.body) return false
  options.onOpen?.()
  try {
    await readEvents(res.body, onEvent, options.signal)
  } catch (err) {
    if (isAbort(err) || options.signal?.aborted) throw err
    if (leaving) throw new DOMException('The page was left', 'AbortError')
    throw Object.assign(new ApiError(0, CANT_REACH), { cut: true })
  }
  return true
}
