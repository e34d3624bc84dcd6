import { useCallback, useEffect, useRef, useState } from 'react'
import { api } from './request.js'
import { withQuery } from './urls.js'

// Loads path (null: nothing) with its query; only the newest load's result is applied,
// and a new address never shows the data or error of the old one.
export function useResource(path, query) {
  const key = path == null ? null : withQuery(path, query)
  const [state, setState] = useState({ key, data: undefined, error: null, loading: key != null })
  const seq = useRef(0)

  const load = useCallback(() => {
    const n = ++seq.current
    if (key == null) {
      setState({ key, data: undefined, error: null, loading: false })
      return Promise.resolve()
    }
    setState((s) => (s.key === key ? { ...s, loading: true } : { key, data: undefined, error: null, loading: true }))
    return api(key).then(
      (data) => {
        if (n === seq.current) setState({ key, data, error: null, loading: false })
      },
      (error) => {
        if (n === seq.current) setState((s) => ({ ...s, key, error, loading: false }))
      },
    )
  }, [key])

  useEffect(() => {
    load()
    return () => {
      seq.current += 1 // whatever is in flight no longer applies
    }
  }, [load])

  const mutate = useCallback(
    (next) => setState((s) => ({ ...s, data: typeof next === 'function' ? next(s.data) : next })),
    [],
  )

  const current = state.key === key ? state : { data: undefined, error: null, loading: key != null }
  return { data: current.data, error: current.error, loading: current.loading, refresh: load, mutate }
}
