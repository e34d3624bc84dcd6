import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { cleanup, render, screen, waitFor } from '@testing-library/react'
import App from './App.jsx'

const json = (body, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })

// A brain that knows one chat and answers every list with nothing.
function brainFetch({ status = 200 } = {}) {
  return vi.fn(async (url) => {
    const path = new URL(url).pathname
    if (path === '/api/status') return status === 200 ? json({ ok: true, settings: {} }) : json({ detail: 'no' }, status)
    if (path === '/api/chats/abc') return json({ id: 'abc', title: 'Weather', messages: [] })
    if (path === '/api/chats') return json([{ id: 'abc', title: 'Weather', updated: 1 }])
    return json({ detail: 'Not Found' }, 404)
  })
}

function desktopBridge(profile, platform = 'linux') {
  window.qevDesktop = {
    version: '1.5.1',
    platform,
    connection: {
      get: vi.fn(async () => profile),
      list: vi.fn(async () => []),
    },
    computer: { status: vi.fn(async () => null), onStatus: vi.fn(() => () => {}) },
  }
}

function renderAt(hash) {
  window.location.hash = hash
  return render(<App />)
}

// The routes load their views lazily. Compiling a view's module graph can take many seconds on
// a busy machine, so it happens here, under the hook's own limit, and the tests' limits cover
// only what the app does.
beforeAll(async () => {
  await import('../views/ChatView.jsx')
}, 120000)

afterEach(() => {
  cleanup()
  delete window.qevDesktop
  window.location.hash = ''
  vi.unstubAllGlobals()
})

describe('the app in the desktop window', () => {
  it('loads a chat from the active brain with its access code', async () => {
    const fetch = brainFetch()
    vi.stubGlobal('fetch', fetch)
    desktopBridge({ id: 'p1', name: 'Home', url: 'http://brain.test/', token: 't0k' })
    renderAt('#/chat/abc')
    expect(await screen.findByRole('heading', { name: 'Weather' })).toBeTruthy()
    // The heading may come from the chat list first; the chat's own request follows.
    const call = await waitFor(() => {
      const found = fetch.mock.calls.find(([u]) => u === 'http://brain.test/api/chats/abc')
      expect(found).toBeTruthy()
      return found
    })
    expect(call[1].headers.Authorization).toBe('Bearer t0k')
  })

  it('sends unknown routes home, replacing the entry', async () => {
    vi.stubGlobal('fetch', brainFetch())
    desktopBridge({ id: 'p1', name: 'Home', url: 'http://brain.test', token: 't0k' })
    renderAt('#/no/such/route')
    await waitFor(() => expect(window.location.hash).toBe('#/'))
  })

  it('without an active brain shows the form to add one, with no way back', async () => {
    vi.stubGlobal('fetch', brainFetch())
    desktopBridge(null)
    renderAt('#/')
    expect(await screen.findByRole('heading', { name: 'Where does Qev live?' })).toBeTruthy()
    expect(await screen.findByRole('button', { name: 'Connect' })).toBeTruthy()
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull()
    // Linux: the window buttons take no room and shortcuts read Ctrl.
    expect(document.documentElement.classList.contains('is-desktop-darwin')).toBe(false)
  })

  it.each([
    ['linux', 'this computer'],
    ['darwin', 'this Mac'],
  ])('on %s the gate names the local brain as the one on %s', async (platform, words) => {
    vi.stubGlobal('fetch', brainFetch())
    desktopBridge(null, platform)
    renderAt('#/')
    expect(await screen.findByText(`Connect to a Qev brain: the one on ${words}, or your hosted one.`)).toBeTruthy()
  })

  it('a refused code opens the form for that brain with the error', async () => {
    vi.stubGlobal('fetch', brainFetch({ status: 401 }))
    desktopBridge({ id: 'p1', name: 'Home', url: 'http://brain.test', token: 'old' })
    renderAt('#/')
    expect(await screen.findByText("That access code didn't work.")).toBeTruthy()
    expect(screen.getByLabelText('Name').value).toBe('Home')
    expect(screen.getByLabelText('Address').value).toBe('http://brain.test')
    expect(screen.getByLabelText('Access code').value).toBe('')
  })
})
