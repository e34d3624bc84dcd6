// How the events of a streamed answer change the answer being written. Pure: each call
// returns a new message list, and every message it does not change keeps its identity, so
// that only the streaming message renders again.
import { asText } from '../lib/values.js'
import { MAX_PARTS, answer, toolPart, toolPreview } from '../lib/records/chats.js'

export const SOMETHING_WRONG = 'Something went wrong'

export const newAnswer = () => ({ role: 'assistant', parts: [], at: Date.now() / 1000, streaming: true })

// The brain's final message as the view reads it.
export { answer as finalMessage }

function applyOne(msg, e) {
  switch (e.type) {
    case 'delta': {
      const text = asText(e.text)
      if (!text) return msg
      const last = msg.parts[msg.parts.length - 1]
      if (last?.type === 'text') {
        return { ...msg, parts: [...msg.parts.slice(0, -1), { ...last, text: last.text + text }] }
      }
      if (msg.parts.length >= MAX_PARTS) return msg
      return { ...msg, parts: [...msg.parts, { type: 'text', text }] }
    }
    case 'tool_start': {
      if (msg.parts.length >= MAX_PARTS) return msg
      const part = toolPart({ ...e, status: 'running', preview: '' })
      return { ...msg, parts: [...msg.parts, part] }
    }
    case 'tool_end': {
      const i = msg.parts.findIndex((p) => p.type === 'tool' && p.id === e.id)
      if (i < 0) return msg
      const parts = [...msg.parts]
      parts[i] = { ...parts[i], status: e.ok === false ? 'error' : 'ok', preview: toolPreview(e.preview) }
      return { ...msg, parts }
    }
    case 'done':
      return answer(e.message)
    case 'error':
      return { ...msg, streaming: false, error: asText(e.detail) || asText(e.error) || SOMETHING_WRONG }
    default:
      return msg
  }
}

// Applies the events, in order, to the last assistant message while it streams.
export function applyEvents(messages, events) {
  let i = messages.length - 1
  while (i >= 0 && messages[i].role !== 'assistant') i -= 1
  if (i < 0 || !messages[i].streaming) return messages
  let msg = messages[i]
  for (const e of events) {
    if (!msg.streaming) break
    msg = applyOne(msg, e)
  }
  if (msg === messages[i]) return messages
  const next = [...messages]
  next[i] = msg
  return next
}

// Streaming ends without the brain's final message: the answer stays as far as it got.
export function endStreaming(messages) {
  const i = messages.length - 1
  if (i < 0 || messages[i].role !== 'assistant' || !messages[i].streaming) return messages
  return [...messages.slice(0, -1), { ...messages[i], streaming: false }]
}

// Attaching: a trailing streaming answer, or with `continues` the trailing answer the
// stream goes on with, starts over empty; else an empty one is added.
export function withFreshAnswer(messages, continues = false) {
  const last = messages[messages.length - 1]
  const base = last?.role === 'assistant' && (last.streaming || continues) ? messages.slice(0, -1) : messages
  return [...base, newAnswer()]
}

// Events wait for the next animation frame and are applied together; a `done` is applied
// at once, with whatever was waiting before it.
export function createEventQueue(apply, { frame = requestAnimationFrame, cancel = cancelAnimationFrame } = {}) {
  let queued = []
  let handle = null
  const flush = () => {
    if (handle !== null) cancel(handle)
    handle = null
    if (!queued.length) return
    const batch = queued
    queued = []
    apply(batch)
  }
  return {
    push(event) {
      queued.push(event)
      if (event.type === 'done') flush()
      else if (handle === null) handle = frame(flush)
    },
    flush,
    clear() {
      if (handle !== null) cancel(handle)
      handle = null
      queued = []
    },
  }
}
