import { useCallback, useRef } from 'react'

// One run of `fn` at a time: calls while one is in flight are dropped. The mark is a ref,
// not state, so a second Enter or click that comes before React draws again is caught too.
// An event passed in has its default prevented even when dropped.
export function useSingleFlight(fn) {
  const running = useRef(false)
  const latest = useRef(fn)
  latest.current = fn
  return useCallback(async (...args) => {
    if (typeof args[0]?.preventDefault === 'function') args[0].preventDefault()
    if (running.current || !latest.current) return undefined
    running.current = true
    try {
      return await latest.current(...args)
    } finally {
      running.current = false
    }
  }, [])
}
