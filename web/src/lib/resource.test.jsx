import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook, waitFor } from '@testing-library/react'
import { setConnection } from './connection.js'
import { useResource } from './resource.js'

// fetch answers held until the test releases them, by URL.
let pending
beforeEach(() => {
  pending = []
  setConnection({ base: 'http://b', token: 't' })
  vi.stubGlobal('fetch', (url) => new Promise((resolve) => pending.push({ url, resolve })))
})
afterEach(() => vi.unstubAllGlobals())

const json = (value) => new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } })
const release = (url, value) => act(async () => pending.find((p) => p.url === url).resolve(json(value)))

describe('resource loader', () => {
  it('applies only the newest load and clears data for a new path', async () => {
    const { result, rerender } = renderHook(({ path }) => useResource(path, { n: 0 }), { initialProps: { path: '/api/a' } })
    await waitFor(() => expect(pending).toHaveLength(1))
    await release('http://b/api/a?n=0', 'A')
    expect(result.current).toMatchObject({ data: 'A', loading: false })

    rerender({ path: '/api/b' })
    expect(result.current).toMatchObject({ data: undefined, error: null, loading: true })
    await waitFor(() => expect(pending).toHaveLength(2))
    act(() => {
      result.current.refresh()
    })
    await waitFor(() => expect(pending).toHaveLength(3))
    await release('http://b/api/b?n=0', 'stale') // the older of the two loads of /api/b
    expect(result.current.data).toBeUndefined()
    pending[2].resolve(json('fresh'))
    await waitFor(() => expect(result.current.data).toBe('fresh'))

    act(() => result.current.mutate((d) => `${d}!`))
    expect(result.current.data).toBe('fresh!')
  })

  it('a null path loads nothing', () => {
    const { result } = renderHook(() => useResource(null))
    expect(result.current).toMatchObject({ data: undefined, loading: false })
    expect(pending).toHaveLength(0)
  })
})
