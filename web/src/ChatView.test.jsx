import { afterEach, describe, expect, it, vi } from 'vitest'
import { cleanup, render, screen } from '@testing-library/react'
import { RouterProvider } from 'react-router'
import { createAppRouter } from './router.jsx'

function renderAt(hash) {
  window.location.hash = hash
  return render(<RouterProvider router={createAppRouter()} />)
}

afterEach(() => {
  cleanup()
  delete window.qevDesktop
  window.location.hash = ''
  vi.unstubAllGlobals()
})

describe('chat route', () => {
  it('loads the chat from the active brain with its access code', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ id: 'abc', title: 'Weather' }), { status: 200 }))
    vi.stubGlobal('fetch', fetch)
    window.qevDesktop = {
      version: '1.5.1',
      platform: 'linux',
      connection: { get: vi.fn(async () => ({ url: 'http://brain.test', token: 't0k' })) },
      computer: { status: vi.fn(async () => null), onStatus: vi.fn(() => () => {}) },
    }
    renderAt('#/chat/abc')
    expect(await screen.findByText('Weather')).toBeTruthy()
    expect(fetch).toHaveBeenCalledWith('http://brain.test/api/chats/abc', { headers: { Authorization: 'Bearer t0k' } })
  })

  it.each([
    ['no brain chosen', null, null, 'Connect Orvel Agent to a brain first.'],
    ['a refusal', { url: 'http://brain.test', token: 'x' }, 404, "Couldn't load the chat (error 404)"],
  ])('shows %s', async (_, profile, status, text) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status })))
    window.qevDesktop = {
      version: '1.5.1',
      platform: 'linux',
      connection: { get: vi.fn(async () => profile) },
      computer: { status: vi.fn(async () => null), onStatus: vi.fn(() => () => {}) },
    }
    renderAt('#/chat/abc')
    expect(await screen.findByText(text)).toBeTruthy()
  })
})
