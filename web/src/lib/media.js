import { useCallback, useSyncExternalStore } from 'react'

function matcher(query) {
  try {
    return typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(query) : null
  } catch {
    return null
  }
}

export function useMediaQuery(query) {
  const subscribe = useCallback(
    (notify) => {
      const m = matcher(query)
      if (!m) return () => {}
      m.addEventListener('change', notify)
      return () => m.removeEventListener('change', notify)
    },
    [query],
  )
  const read = () => matcher(query)?.matches ?? false
  return useSyncExternalStore(subscribe, read, () => false)
}

export const useReducedMotion = () => useMediaQuery('(prefers-reduced-motion: reduce)')
