import { errorMessage, isAbort } from './errors.js'
import { createStore, useStore } from './store.js'

const MAX_TOASTS = 4

export const toastStore = createStore([])
let nextId = 1
const timers = new Map()

// An error stays longest unless the caller says otherwise; an action earns a little more.
export function toastDuration({ tone = 'info', action, ms } = {}) {
  if (typeof ms === 'number') return ms
  if (tone === 'error') return 6000
  if (action) return 7000
  return 3200
}

export function toast(text, { tone = 'info', detail, action, ms } = {}) {
  const id = nextId++
  const item = { id, text, tone, ...(detail ? { detail } : {}), ...(action ? { action } : {}) }
  const kept = toastStore.get().slice(-(MAX_TOASTS - 1))
  for (const old of toastStore.get()) if (!kept.includes(old)) clearTimer(old.id)
  toastStore.set([...kept, item])
  timers.set(id, setTimeout(() => dismiss(id), toastDuration({ tone, action, ms })))
  return id
}

// "<prefix>: <message>"; aborted requests are not failures the user needs to see.
export function errorToast(error, prefix, options = {}) {
  if (isAbort(error)) return null
  const message = errorMessage(error)
  return toast(prefix ? `${prefix}: ${message}` : message, { ...options, tone: 'error' })
}

function clearTimer(id) {
  clearTimeout(timers.get(id))
  timers.delete(id)
}

export function dismiss(id) {
  clearTimer(id)
  const list = toastStore.get()
  if (list.some((t) => t.id === id)) toastStore.set(list.filter((t) => t.id !== id))
}

export const useToasts = () => useStore(toastStore)
