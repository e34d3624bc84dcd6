import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from './errors.js'
import { dismiss, errorToast, toast, toastStore } from './toasts.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  for (const t of toastStore.get()) dismiss(t.id)
  vi.useRealTimers()
})

const texts = () => toastStore.get().map((t) => t.text)

describe('toasts', () => {
  it('keeps four: a fifth pushes out the oldest', () => {
    for (const t of ['a', 'b', 'c', 'd', 'e']) toast(t)
    expect(texts()).toEqual(['b', 'c', 'd', 'e'])
    const ids = toastStore.get().map((t) => t.id)
    expect(ids).toEqual([...ids].sort((x, y) => x - y))
  })

  it.each([
    ['info', {}, 3200],
    ['with an action', { action: { label: 'Undo', run() {} } }, 7000],
    ['error', { tone: 'error' }, 6000],
    ['error with an action', { tone: 'error', action: { label: 'Retry', run() {} } }, 6000],
    ['own time', { tone: 'error', ms: 500 }, 500],
  ])('%s lasts its time', (_, options, ms) => {
    toast('x', options)
    vi.advanceTimersByTime(ms - 1)
    expect(texts()).toEqual(['x'])
    vi.advanceTimersByTime(1)
    expect(texts()).toEqual([])
  })

  it('a pushed-out toast does not take a newer one with it', () => {
    toast('old', { ms: 100 })
    for (const t of ['b', 'c', 'd', 'e']) toast(t, { ms: 1000 })
    vi.advanceTimersByTime(100)
    expect(texts()).toEqual(['b', 'c', 'd', 'e'])
  })

  it('error toasts carry the prefix; aborts make none', () => {
    errorToast(new ApiError(0, 'Gone'), "Couldn't pin")
    errorToast('plain')
    expect(errorToast(new DOMException('x', 'AbortError'), 'Nope')).toBeNull()
    expect(toastStore.get().map((t) => [t.text, t.tone])).toEqual([
      ["Couldn't pin: Gone", 'error'],
      ['plain', 'error'],
    ])
  })

  it('dismiss removes at once', () => {
    const id = toast('x', { detail: 'more' })
    expect(toastStore.get()[0]).toMatchObject({ text: 'x', tone: 'info', detail: 'more' })
    dismiss(id)
    expect(texts()).toEqual([])
  })
})
