import { afterEach, describe, expect, it, vi } from 'vitest'
import { connection, onAuthLost, setConnection, setUpConnection, signIn, signOut } from './connection.js'

afterEach(() => {
  delete window.qevDesktop
  localStorage.clear()
  setConnection({})
})

describe('connection record', () => {
  it('desktop: the active profile, without trailing slashes, and nothing stored', async () => {
    const profile = { id: 'p1', name: 'Home', url: 'http://127.0.0.1:8765///', token: 'abc' }
    window.qevDesktop = { connection: { get: vi.fn().mockResolvedValue(profile) } }
    expect(await setUpConnection()).toEqual({ base: 'http://127.0.0.1:8765', token: 'abc', profile })
    expect(localStorage.length).toBe(0)
  })

  it('desktop without a profile has no connection', async () => {
    window.qevDesktop = { connection: { get: vi.fn().mockResolvedValue(null) } }
    expect(await setUpConnection()).toBeNull()
  })

  it('browser: the stored code on the page origin, signing in and out', async () => {
    expect(await setUpConnection()).toBeNull()
    signIn('c0de')
    expect(localStorage.getItem('qev.token')).toBe('c0de')
    expect(await setUpConnection()).toEqual({ base: '', token: 'c0de', profile: null })
    const lost = vi.fn()
    const off = onAuthLost(lost)
    signOut()
    off()
    expect(lost).toHaveBeenCalledWith('signout')
    expect([localStorage.getItem('qev.token'), connection().token]).toEqual([null, ''])
  })

  it('signing out on the desktop keeps the brain address', async () => {
    window.qevDesktop = { connection: { get: async () => ({ url: 'http://b', token: 't' }) } }
    await setUpConnection()
    signOut()
    expect(connection()).toMatchObject({ base: 'http://b', token: '' })
  })
})
