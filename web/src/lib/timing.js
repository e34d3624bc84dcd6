import { useEffect, useRef, useState } from 'react'

// callback on a fixed interval; null ms stops it.
export function usePoller(callback, ms) {
  const ref = useRef(callback)
  ref.current = callback
  useEffect(() => {
    if (ms == null) return undefined
    const id = setInterval(() => ref.current(), ms)
    return () => clearInterval(id)
  }, [ms])
}

// The current time in seconds, refreshed every `ms`.
export function useNow(ms = 1000) {
  const [now, setNow] = useState(() => Date.now() / 1000)
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now() / 1000), ms)
    return () => clearInterval(id)
  }, [ms])
  return now
}

export function useDebouncedValue(value, ms = 250) {
  const [settled, setSettled] = useState(value)
  useEffect(() => {
    const id = setTimeout(() => setSettled(value), ms)
    return () => clearTimeout(id)
  }, [value, ms])
  return settled
}
