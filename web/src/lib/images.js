import { useEffect, useState } from 'react'
import { rawRequest } from './request.js'

// A picture fetched with the bearer header, as an object URL the caller must release, so
// that the access code never sits in an address.
export async function fetchObjectUrl(path, { query, signal } = {}) {
  const res = await rawRequest(path, { query, signal })
  return URL.createObjectURL(await res.blob())
}

// The picture at path (null: none) as an address for <img>; released when replaced.
export function useImageUrl(path, query) {
  const key = path == null ? null : JSON.stringify([path, query ?? null])
  const [state, setState] = useState({ key: null, url: null, error: null })
  useEffect(() => {
    if (key == null) return undefined
    const [p, q] = JSON.parse(key)
    const abort = new AbortController()
    let url = null
    fetchObjectUrl(p, { query: q ?? undefined, signal: abort.signal }).then(
      (u) => {
        if (abort.signal.aborted) return URL.revokeObjectURL(u)
        url = u
        setState({ key, url: u, error: null })
      },
      (error) => {
        if (!abort.signal.aborted) setState({ key, url: null, error })
      },
    )
    return () => {
      abort.abort()
      if (url) URL.revokeObjectURL(url)
    }
  }, [key])
  return state.key === key ? { url: state.url, error: state.error } : { url: null, error: null }
}
