import { afterEach, describe, expect, it, vi } from 'vitest'
import { renderHook } from '@testing-library/react'
import { ApiError, CANT_REACH } from './errors.js'
import { REQUEST_LIMIT_MS } from './request.js'
import { afterSent, useWrites, write, writing } from './writes.js'

// A call that ends when the test says so, and what became of each write.
function calls() {
  const made = []
  const call = (name) => () =>
    new Promise((resolve, reject) => {
      made.push({ name, resolve, reject })
    })
  const outcome = (promise) => {
    const seen = { state: 'pending' }
    promise.then(
      (value) => Object.assign(seen, { state: 'done', value }),
      (error) => Object.assign(seen, { state: 'failed', error }),
    )
    return seen
  }
  return { made, call, outcome, names: () => made.map((m) => m.name) }
}
const tick = () => new Promise((r) => setTimeout(r, 0))

afterEach(() => vi.useRealTimers())

describe('one write per action', () => {
  it('a second write of a running key is not sent and never settles; once it ends, the key is free', async () => {
    const { made, call, outcome, names } = calls()
    const first = outcome(write({ key: 'run', call: call('a') }))
    const second = outcome(write({ key: 'run', call: call('b') }))
    const other = outcome(write({ key: 'other', call: call('c') }))
    expect(names()).toEqual(['a', 'c'])
    expect(writing('run')).toBe(true)
    made[0].reject(new Error('refused'))
    made[1].resolve('ok')
    await tick()
    expect([first.state, first.error.message, second.state, other.value]).toEqual(['failed', 'refused', 'pending', 'ok'])
    expect(writing('run')).toBe(false)
    const again = outcome(write({ key: 'run', call: call('d') }))
    made[2].resolve(7)
    await tick()
    expect([names(), again.value, second.state]).toEqual([['a', 'c', 'd'], 7, 'pending'])
  })

  it('the default key is the method and the address', async () => {
    const fetchMock = vi.fn(() => new Promise(() => {}))
    vi.stubGlobal('fetch', fetchMock)
    write({ path: '/api/schedule/1/run' })
    write({ path: '/api/schedule/1/run' })
    write({ path: '/api/schedule/2/run' })
    write({ path: '/api/notes/file', method: 'DELETE', query: { path: 'a.md' } })
    write({ path: '/api/notes/file', method: 'DELETE', query: { path: 'b.md' } })
    expect(fetchMock.mock.calls.map(([url, init]) => `${init.method} ${url}`)).toEqual([
      'POST /api/schedule/1/run',
      'POST /api/schedule/2/run',
      'DELETE /api/notes/file?path=a.md',
      'DELETE /api/notes/file?path=b.md',
    ])
    expect(writing('POST /api/schedule/1/run')).toBe(true)
    vi.unstubAllGlobals()
  })
})

describe('writes to one target, in order', () => {
  it('one at a time; a waiting write is replaced by a newer one and never sent; the next starts before the answer is handed out', async () => {
    const { made, call, outcome, names } = calls()
    let sentWhenAnswered = null
    const first = write({ key: 'k', last: true, call: call('one') })
    first.catch(() => (sentWhenAnswered = names()))
    const one = outcome(first)
    const two = outcome(write({ key: 'k', last: true, call: call('two') }))
    const three = outcome(write({ key: 'k', last: true, call: call('three') }))
    outcome(write({ key: 'other', last: true, call: call('other') }))
    expect(names()).toEqual(['one', 'other'])
    made[0].reject(new Error('down'))
    await tick()
    expect(sentWhenAnswered).toEqual(['one', 'other', 'three'])
    expect([one.state, two.state, three.state]).toEqual(['failed', 'pending', 'pending'])
    // A plain write of a busy target is an action pressed twice: dropped.
    outcome(write({ key: 'k', call: call('pressed') }))
    made[2].resolve('saved')
    await tick()
    expect([three.value, two.state, names()]).toEqual(['saved', 'pending', ['one', 'other', 'three']])
    expect(writing('k')).toBe(false)
  })

  it('a caller told of an answer sees whether another write of the key runs', async () => {
    const { made, call } = calls()
    const seen = []
    write({ key: 'n', last: true, call: call('a') }).then(() => seen.push(writing('n')))
    write({ key: 'n', last: true, call: call('b') }).then(() => seen.push(writing('n')))
    made[0].resolve()
    await tick()
    made[1].resolve()
    await tick()
    expect(seen).toEqual([true, false])
  })
})

describe('the time limit', () => {
  it('a call that never answers fails as a lost connection after the limit, and frees its key', async () => {
    vi.useFakeTimers()
    const { call, outcome, names } = calls()
    const stuck = outcome(write({ key: 'k', last: true, call: call('stuck') }))
    const next = outcome(write({ key: 'k', last: true, call: call('next') }))
    await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1)
    expect(stuck.state).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    expect(stuck.error).toBeInstanceOf(ApiError)
    expect([stuck.error.status, stuck.error.message]).toEqual([0, CANT_REACH])
    expect(names()).toEqual(['stuck', 'next'])
    expect(next.state).toBe('pending')
  })
})

describe('writes owned by a component', () => {
  it('answers reach it while it is there; once it has gone they never settle, the request still goes out', async () => {
    const { made, call, outcome, names } = calls()
    const { result, unmount } = renderHook(() => useWrites())
    const owned = result.current
    const kept = outcome(owned({ key: 'a', call: call('a') }))
    made[0].resolve('here')
    await tick()
    expect(kept.value).toBe('here')
    const late = outcome(owned({ key: 'b', call: call('b') }))
    const lateFailure = outcome(owned({ key: 'c', call: call('c') }))
    const other = outcome(owned.own(Promise.resolve('any promise')))
    unmount()
    made[1].resolve('gone')
    made[2].reject(new Error('gone'))
    await tick()
    expect([late.state, lateFailure.state, other.state, names()]).toEqual(['pending', 'pending', 'pending', ['a', 'b', 'c']])
    expect(writing('b')).toBe(false)
  })
})

describe('what a field keeps once its text went through', () => {
  it.each([
    ['Compare desks', 'Compare desks', ''],
    ['Something new', 'Compare desks', 'Something new'],
    ['', 'Compare desks', ''],
    ['Compare desks and chairs', 'Compare desks', 'and chairs'],
    ['Compare desks\nnext line', 'Compare desks', 'next line'],
    ['Compare', 'Compare desks', 'Compare'],
    ['abc', '', 'abc'],
  ])('%j after sending %j keeps %j', (now, sent, kept) => expect(afterSent(now, sent)).toBe(kept))
})
