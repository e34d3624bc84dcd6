import { describe, expect, it } from 'vitest'
import { renderHook } from '@testing-library/react'
import { useSingleFlight } from './singleFlight.js'

// A run that ends when the test says so.
function gate() {
  let open
  const promise = new Promise((resolve, reject) => (open = { resolve, reject }))
  return { promise, ...open }
}

describe('one run at a time', () => {
  it('drops calls while one runs, in the same tick too; runs again once it ends, failed or not', async () => {
    const runs = []
    let current
    const { result } = renderHook(() =>
      useSingleFlight((x) => {
        runs.push(x)
        current = gate()
        return current.promise
      }),
    )
    const first = result.current('a')
    result.current('b')
    result.current('c')
    expect(runs).toEqual(['a'])
    current.resolve('done')
    expect(await first).toBe('done')

    const failing = result.current('d')
    result.current('e')
    current.reject(new Error('refused'))
    await expect(failing).rejects.toThrow('refused')
    result.current('f')
    expect(runs).toEqual(['a', 'd', 'f'])
  })

  it('prevents the default of an event even when the call is dropped', async () => {
    const { result } = renderHook(() => useSingleFlight(() => new Promise(() => {})))
    const events = [0, 1].map(() => ({ prevented: false, preventDefault() { this.prevented = true } }))
    events.forEach((e) => result.current(e))
    expect(events.map((e) => e.prevented)).toEqual([true, true])
  })
})
