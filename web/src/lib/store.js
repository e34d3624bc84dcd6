import { useSyncExternalStore } from 'react'

// A tiny external store: one immutable value, replaced whole, with subscribers.
export function createStore(initial) {
  let value = initial
  const subscribers = new Set()
  return {
    get: () => value,
    set(next) {
      if (next === value) return
      value = next
      for (const fn of [...subscribers]) fn(value)
    },
    subscribe(fn) {
      subscribers.add(fn)
      return () => subscribers.delete(fn)
    },
  }
}

// Re-renders only when the selected part changes identity.
export function useStore(store, select = (v) => v) {
  return useSyncExternalStore(store.subscribe, () => select(store.get()), () => select(store.get()))
}
