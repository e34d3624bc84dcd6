import { useEffect, useRef } from 'react'
import { eventStream } from './eventStream.js'
import { useStore } from './store.js'

export const useStreamStatus = () => useStore(eventStream.store, (s) => s.status)
export const useDevices = () => useStore(eventStream.store, (s) => s.devices)
export const useTranscript = () => useStore(eventStream.store, (s) => s.transcript)
export const useHistory = () => useStore(eventStream.store, (s) => s.history)
export const useLatencies = () => useStore(eventStream.store, (s) => s.latencies)
export const usePresence = () => useStore(eventStream.store, (s) => s.presence)

// A stable key for a list of types, so that a new array each render does not resubscribe.
const typesKey = (types) => (types == null ? '*' : [].concat(types).join('\u0000'))

// callback(message) for every message of the types (null: all) while mounted.
export function useEvents(types, callback) {
  const ref = useRef(callback)
  ref.current = callback
  const key = typesKey(types)
  useEffect(() => {
    const list = key === '*' ? null : key.split('\u0000')
    return eventStream.listen(list, (m) => ref.current(m))
  }, [key])
}

// callback() once the matching messages pause for `delay` ms; unmounting cancels it.
export function useDebouncedEvents(types, callback, delay = 350) {
  const ref = useRef(callback)
  ref.current = callback
  const key = typesKey(types)
  useEffect(() => {
    const list = key === '*' ? [] : key.split('\u0000')
    return eventStream.listenDebounced(list, () => ref.current(), delay)
  }, [key, delay])
}
