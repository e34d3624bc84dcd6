import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react'
import { api } from '../lib/request.js'
import { eventStream } from '../lib/eventStream.js'
import { LISTS } from './lists.js'
import { KEYS, readJson, writeJson } from './storage.js'
import { enterNewChats, markSeen as raiseSeen, unreadIds } from './unread.js'
import { codeActive as countActive, inProgress as deriveInProgress, needsYou as deriveNeedsYou } from './derive.js'
import { useNow } from '../lib/timing.js'
import { isObject } from '../lib/values.js'
import { write } from '../lib/writes.js'

const ListsContext = createContext(null)
const NAMES = Object.keys(LISTS)
const RELOAD_DELAY = 400

export function ListsProvider({ children }) {
  const [lists, setLists] = useState(() => Object.fromEntries(NAMES.map((n) => [n, LISTS[n].fallback])))
  const [loaded, setLoaded] = useState(() => Object.fromEntries(NAMES.map((n) => [n, false])))
  // The error of each list's last load, null once one succeeds: a failed load still gives the
  // fallback, and a view that must not read "nothing" from it asks here.
  const [failed, setFailed] = useState(() => Object.fromEntries(NAMES.map((n) => [n, null])))
  const [seen, setSeen] = useState(() => {
    const v = readJson(KEYS.chatsSeen, {})
    return isObject(v) ? v : {}
  })
  const [dismissed, setDismissed] = useState(() => {
    const v = readJson(KEYS.homeDismissed, [])
    return Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []
  })
  const serial = useRef({})
  const now = useNow(60000)

  const load = useCallback(async (name) => {
    const n = (serial.current[name] = (serial.current[name] ?? 0) + 1)
    let value
    let error = null
    try {
      // Read by the client library as its kind: a list, or a record whose every field has its
      // type, whatever the brain sent.
      value = await api(LISTS[name].path)
    } catch (err) {
      value = LISTS[name].fallback
      error = err ?? new Error('failed')
    }
    // Only the newest answer counts.
    if (serial.current[name] !== n) return
    setLists((prev) => ({ ...prev, [name]: value }))
    setFailed((prev) => (prev[name] === error ? prev : { ...prev, [name]: error }))
    setLoaded((prev) => (prev[name] ? prev : { ...prev, [name]: true }))
    if (name === 'chats') setSeen((prev) => enterNewChats(prev, value))
  }, [])

  useEffect(() => {
    const offs = []
    for (const name of NAMES) {
      const { events, poll } = LISTS[name]
      load(name)
      offs.push(eventStream.listenDebounced(events, () => load(name), RELOAD_DELAY))
      if (poll) {
        const id = setInterval(() => load(name), poll)
        offs.push(() => clearInterval(id))
      }
    }
    return () => offs.forEach((off) => off())
  }, [load])

  useEffect(() => writeJson(KEYS.chatsSeen, seen), [seen])

  const markSeen = useCallback((chat) => setSeen((prev) => raiseSeen(prev, chat)), [])

  const mutateChats = useCallback((fn) => setLists((prev) => ({ ...prev, chats: fn(prev.chats) })), [])

  // Rejects when the brain refuses; the caller tells the user.
  const clearInbox = useCallback(async () => {
    await write({ method: 'DELETE', path: '/api/inbox' })
    setLists((prev) => ({ ...prev, inbox: [] }))
  }, [])

  const dismissTask = useCallback((id) => {
    setDismissed((prev) => {
      const next = [...prev.filter((k) => k !== `task-${id}`), `task-${id}`].slice(-100)
      writeJson(KEYS.homeDismissed, next)
      return next
    })
  }, [])

  const value = useMemo(() => {
    const needsYou = deriveNeedsYou({ ...lists, dismissed, now })
    return {
      ...lists,
      loaded,
      failed,
      unread: unreadIds(seen, lists.chats),
      markSeen,
      needsYou,
      inProgress: deriveInProgress(lists),
      codeActive: countActive(lists.code),
      refreshAll: () => ['runs', 'tasks', 'inbox', 'schedule', 'computers'].forEach(load),
      refreshChats: () => load('chats'),
      refreshCode: () => load('code'),
      refreshComputers: () => load('computers'),
      refreshApprovals: () => load('approvals'),
      mutateChats,
      clearInbox,
      dismissTask,
    }
  }, [lists, loaded, failed, seen, dismissed, now, load, markSeen, mutateChats, clearInbox, dismissTask])

  return <ListsContext.Provider value={value}>{children}</ListsContext.Provider>
}

export const useLists = () => useContext(ListsContext)
