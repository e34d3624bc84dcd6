import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setConnection } from '../../../lib/connection.js'
import { toastStore } from '../../../lib/toasts.js'
import { SLEEP_TEXT, saveSettings, saveToastText } from './save.js'
import { sliderText } from './SettingSlider.jsx'

describe('save toast', () => {
  it.each([
    [['stop_phrases'], 'Saved'],
    [['claude_model', 'voice_id'], 'Saved'],
    [['instructions'], SLEEP_TEXT],
    [['voice_id', 'follow_up_seconds'], SLEEP_TEXT],
    [['barge_in_seconds'], SLEEP_TEXT],
    [['max_turn_wait_seconds'], SLEEP_TEXT],
    [[], null],
    [undefined, null],
  ])('changed %j → %j', (changed, text) => {
    expect(saveToastText(changed)).toBe(text)
  })
})

describe('saveSettings', () => {
  let fetchMock
  beforeEach(() => {
    setConnection({ base: 'http://brain', token: 'code-123' })
    fetchMock = vi.fn()
    vi.stubGlobal('fetch', fetchMock)
    toastStore.set([])
  })
  afterEach(() => {
    vi.unstubAllGlobals()
    setConnection({})
  })
  const answer = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
  const texts = () => toastStore.get().map((t) => `${t.tone}:${t.text}`)

  it.each([
    ['a sleep key', ['instructions'], false, [`ok:${SLEEP_TEXT}`]],
    ['silent', ['instructions'], true, []],
    ['nothing changed', [], false, []],
    ['a brain naming no list of changes', 'instructions', false, []],
  ])('%s', async (_, changed, silent, toasts) => {
    const settings = { instructions: 'be brief' }
    fetchMock.mockResolvedValueOnce(answer(200, { settings, changed }))
    const set = vi.fn()
    expect(await saveSettings({ instructions: 'be brief' }, set, silent)).toBe(true)
    expect(set).toHaveBeenCalledWith(settings)
    expect(texts()).toEqual(toasts)
    const [url, init] = fetchMock.mock.calls[0]
    expect([url, init.method, JSON.parse(init.body)]).toEqual(['http://brain/api/settings', 'PUT', { instructions: 'be brief' }])
  })

  it('an answer without its settings keeps the app\'s', async () => {
    fetchMock.mockResolvedValueOnce(answer(200, { changed: ['instructions'] }))
    const set = vi.fn()
    expect(await saveSettings({ instructions: 'be brief' }, set)).toBe(true)
    expect(set).not.toHaveBeenCalled()
    expect(texts()).toEqual([`ok:${SLEEP_TEXT}`])
  })

  it('a failure toasts "Couldn\'t save" and keeps the settings', async () => {
    fetchMock.mockResolvedValueOnce(answer(400, { detail: 'memory_minutes is out of range' }))
    const set = vi.fn()
    expect(await saveSettings({ memory_minutes: 999 }, set)).toBe(false)
    expect(set).not.toHaveBeenCalled()
    expect(texts()).toEqual(["error:Couldn't save: memory_minutes is out of range"])
  })
})

describe('slider value text', () => {
  it.each([
    [1.5, 0.1, 's', '1.5 s'],
    [0.25, 0.05, 's', '0.25 s'],
    [12, 1, 's', '12 s'],
    [45, 5, 'min', '45 min'],
    [30, 5, '', '30'],
    [0.5, 0.1, 's', '0.5 s'],
  ])('%s step %s → %j', (value, step, unit, text) => {
    expect(sliderText(value, step, unit)).toBe(text)
  })
})
