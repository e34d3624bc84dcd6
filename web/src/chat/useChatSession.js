// One open chat: its messages, the answer streaming into it, and the ways to follow, stop
// and re-read it. One instance per chat id; leaving aborts whatever it streams.
import { useCallback, useEffect, useRef, useState } from 'react'
import { api } from '../lib/request.js'
import { stream } from '../lib/stream.js'
import { apiPath } from '../lib/urls.js'
import { ApiError, isAbort, errorMessage } from '../lib/errors.js'
import { write } from '../lib/writes.js'
import { applyEvents, createEventQueue, endStreaming, newAnswer, withFreshAnswer } from './streamEvents.js'

export const STOP_GRACE_MS = 4000
export const ECHO_GUARD_MS = 4000

export function useChatSession(id) {
  const fresh = id === 'new'
  const [chat, setChat] = useState(null)
  const [messages, setMessages] = useState([])
  const [loadError, setLoadError] = useState(null)
  const [loading, setLoading] = useState(!fresh)
  const [streaming, setStreaming] = useState(false)

  const live = useRef(true)
  const controller = useRef(null) // the running stream's abort controller
  const streamingRef = useRef(false)
  const began = useRef(false) // a local stream has begun: a late load must not replace it
  const endedAt = useRef(0)
  const generation = useRef(0)
  const firstLoad = useRef(null) // the opening load, which a message sent meanwhile waits for
  const sendWaits = useRef(false) // a message waits for that load
  const stopAsked = useRef(false) // a stop pressed meanwhile, sent once the message is
  const queue = useRef(null)
  if (!queue.current) queue.current = createEventQueue((batch) => setMessages((prev) => applyEvents(prev, batch)))

  const setStreamingFlag = (on) => {
    streamingRef.current = on
    if (!on) endedAt.current = Date.now()
    setStreaming(on)
  }

  // Reads the chat; its messages replace the shown ones unless a stream has begun since. The
  // opening load puts its history before what this view began meanwhile.
  const load = useCallback(
    async ({ first = false } = {}) => {
      if (fresh) return null
      try {
        const record = await api(apiPath`/api/chats/${id}`)
        if (!live.current) return null
        setChat(record)
        setLoadError(null)
        if (first && began.current) setMessages((prev) => [...record.messages, ...prev])
        else if (!streamingRef.current) setMessages(record.messages)
        return record
      } catch (err) {
        if (live.current && !isAbort(err)) setLoadError(err)
        return null
      } finally {
        if (live.current) setLoading(false)
      }
    },
    [id, fresh],
  )

  // Reads one stream, opened by open(onEvent, signal), into the last answer; `done` when the
  // brain's final message came.
  const follow = useCallback(async (open) => {
    const n = ++generation.current
    const ctl = new AbortController()
    controller.current?.abort()
    controller.current = ctl
    let done = false
    const onEvent = (e) => {
      if (generation.current !== n || !live.current) return
      if (e.type === 'done') done = true
      queue.current.push(e)
    }
    try {
      const read = await open(onEvent, ctl.signal)
      return { read, done, ctl, n }
    } finally {
      if (generation.current === n) queue.current.flush()
    }
  }, [])

  const finish = (n) => {
    if (generation.current !== n || !live.current) return false
    controller.current = null
    setMessages((prev) => endStreaming(prev))
    setStreamingFlag(false)
    return true
  }

  // With `continues`, the stream takes over the answer that was just cut short: it replays
  // from the start, so it replaces that answer rather than add a second one.
  const attach = useCallback(async ({ continues = false } = {}) => {
    if (fresh || streamingRef.current || !live.current) return
    began.current = true
    setMessages((prev) => withFreshAnswer(prev, continues))
    setStreamingFlag(true)
    let result = null
    let failed = null
    try {
      result = await follow((onEvent, signal) => stream(apiPath`/api/chats/${id}/stream`, onEvent, { signal }))
    } catch (err) {
      if (isAbort(err)) return
      failed = err
    }
    const n = result?.n ?? generation.current
    // Why it could not be followed shows on the answer until the chat can be read again.
    if (failed && generation.current === n && live.current) {
      queue.current.push({ type: 'error', detail: errorMessage(failed) })
      queue.current.flush()
    }
    if (!finish(n)) return
    if (failed || !result.read || !result.done) await load()
  }, [fresh, id, follow, load])

  // A message still waiting to go out is stopped once it has (see send).
  const stop = useCallback(() => {
    if (!streamingRef.current) return
    if (sendWaits.current) {
      stopAsked.current = true
      return
    }
    const n = generation.current
    write({ path: apiPath`/api/chats/${id}/stop` }).catch(() => {})
    setTimeout(() => {
      if (!live.current || generation.current !== n || !streamingRef.current) return
      controller.current?.abort()
      generation.current += 1
      controller.current = null
      queue.current.clear()
      setMessages((prev) => endStreaming(prev))
      setStreamingFlag(false)
      load()
    }, STOP_GRACE_MS)
  }, [id, load])

  // Sends one message; rejects with the error the caller shows (never on an abort).
  const send = useCallback(
    async ({ text, images = [], files = [] }) => {
      if (fresh || streamingRef.current) return false
      began.current = true
      const user = {
        role: 'user',
        text,
        at: Date.now() / 1000,
        images: images.length,
        files: files.map((f) => f.name),
        previews: images.map((i) => i.data),
      }
      setMessages((prev) => [...prev, user, newAnswer()])
      setStreamingFlag(true)
      // A message sent while the chat opens goes out after its history has come; a stop
      // pressed meanwhile goes out once the brain has the message.
      sendWaits.current = true
      stopAsked.current = false
      await firstLoad.current
      sendWaits.current = false
      if (!live.current) return false
      const onOpen = () => {
        if (stopAsked.current) stop()
        stopAsked.current = false
      }
      const body = {
        text,
        images: images.map((i) => ({ data: i.data.slice(i.data.indexOf(',') + 1), mime: i.mime })),
        ...(files.length ? { files: files.map((f) => ({ data: f.data, mime: f.mime, name: f.name })) } : {}),
      }
      const n0 = generation.current + 1
      let result
      try {
        result = await follow((onEvent, signal) => write({ path: apiPath`/api/chats/${id}/messages`, body, onEvent, onOpen, signal }))
      } catch (err) {
        if (isAbort(err) || generation.current !== n0 || !live.current) return false
        if (err.cut) {
          // The brain has the message and answers on: follow that answer.
          if (finish(n0)) attach({ continues: true })
          return true
        }
        if (err instanceof ApiError && err.status === 409) {
          // Another answer is already being written: follow that one instead.
          setMessages((prev) => dropLocal(prev, user))
          controller.current = null
          setStreamingFlag(false)
          attach()
          throw err
        }
        queue.current.push({ type: 'error', detail: errorMessage(err) })
        queue.current.flush()
        finish(n0)
        throw err
      }
      if (!finish(result.n)) return true
      if (!result.done) attach({ continues: true })
      return true
    },
    [fresh, id, follow, attach, stop],
  )

  // Another client's doing in this chat (the brain's `chat` event).
  const onChatEvent = useCallback(
    (event) => {
      if (streamingRef.current || Date.now() - endedAt.current < ECHO_GUARD_MS) return
      if (event === 'done') load()
      else attach()
    },
    [load, attach],
  )

  useEffect(() => {
    live.current = true
    if (!fresh) {
      firstLoad.current = load({ first: true })
      firstLoad.current.then((record) => {
        if (record?.running === true) attach()
      })
    }
    return () => {
      live.current = false
      generation.current += 1
      controller.current?.abort()
      queue.current.clear()
    }
  }, [fresh, load, attach])

  return { chat, setChat, messages, loading, loadError, streaming, began, send, attach, stop, load, onChatEvent }
}

// The local user message and the answer after it, gone.
function dropLocal(messages, user) {
  const i = messages.indexOf(user)
  if (i < 0) return messages
  return [...messages.slice(0, i), ...messages.slice(i + 2)]
}
