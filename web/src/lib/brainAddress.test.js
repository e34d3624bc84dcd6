import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { onAuthLost } from './connection.js'
import { checkBrainAddress } from './brainAddress.js'

let fetchMock
beforeEach(() => {
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
})
afterEach(() => {
  vi.unstubAllGlobals()
  delete window.qevDesktop
})

describe('brain address check in a browser', () => {
  it('asks the typed address itself and returns it without trailing slashes', async () => {
    fetchMock.mockResolvedValueOnce(new Response('{}', { status: 200 }))
    expect(await checkBrainAddress('  http://brain.lan:8765//  ', 'code')).toBe('http://brain.lan:8765')
    expect(fetchMock).toHaveBeenCalledWith('http://brain.lan:8765/api/status', {
      headers: { Authorization: 'Bearer code' },
      signal: expect.any(AbortSignal),
    })
  })

  it.each([
    ['brain.lan', null, "Enter the brain's address, starting with http:// or https://"],
    ['ftp://brain', null, "Enter the brain's address, starting with http:// or https://"],
    ['http://', null, "Enter the brain's address, starting with http:// or https://"],
    ['http://b', 'offline', "Couldn't reach that address. Check it and that the brain is running."],
    ['http://b', 401, "That access code didn't work for this brain."],
    ['http://b', 500, 'The brain answered with an error (500).'],
  ])('%s answered %s', async (address, outcome, message) => {
    if (outcome === 'offline') fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    else if (outcome) fetchMock.mockResolvedValueOnce(new Response('', { status: outcome }))
    await expect(checkBrainAddress(address, 'c')).rejects.toThrow(message)
  })

  it('a refused code there never signs this page out', async () => {
    const lost = vi.fn()
    const off = onAuthLost(lost)
    fetchMock.mockResolvedValueOnce(new Response('', { status: 401 }))
    await checkBrainAddress('http://other', 'c').catch(() => {})
    off()
    expect(lost).not.toHaveBeenCalled()
  })
})

describe('brain address check on the desktop', () => {
  it.each([
    [{ ok: true, url: 'https://fixed.example/' }, 'https://fixed.example'],
    [{ ok: true }, 'http://typed'],
  ])('%j', async (result, url) => {
    window.qevDesktop = { connection: { test: vi.fn().mockResolvedValue(result) } }
    expect(await checkBrainAddress('http://typed/', 't')).toBe(url)
    expect(window.qevDesktop.connection.test).toHaveBeenCalledWith({ url: 'http://typed', token: 't' })
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it.each([
    [{ ok: false, error: 'Brain said no' }, 'Brain said no'],
    [{ ok: false }, "Couldn't connect to that brain."],
  ])('%j fails', async (result, message) => {
    window.qevDesktop = { connection: { test: vi.fn().mockResolvedValue(result) } }
    await expect(checkBrainAddress('http://typed', 't')).rejects.toThrow(message)
  })
})
