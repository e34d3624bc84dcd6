import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, render, screen, waitFor } from '@testing-library/react'
import { RouterProvider } from 'react-router'
import { createAppRouter } from './router.jsx'

function fakeBridge({ status }) {
  const unsubscribe = vi.fn()
  const listeners = []
  const bridge = {
    version: '1.5.1',
    platform: 'linux',
    computer: {
      status: vi.fn(status),
      onStatus: vi.fn((cb) => {
        listeners.push(cb)
        return unsubscribe
      }),
    },
  }
  return { bridge, unsubscribe, emit: (s) => listeners.forEach((cb) => cb(s)) }
}

function renderAt(hash) {
  window.location.hash = hash
  return render(<RouterProvider router={createAppRouter()} />)
}

afterEach(() => {
  cleanup()
  delete window.qevDesktop
  window.location.hash = ''
})

describe('first view', () => {
  it.each([
    ['resolves', () => Promise.resolve({ name: 'studio', sharing: true }), 'Computer studio · sharing true'],
    ['rejects with a text', () => Promise.reject('unknown command'), null],
    ['throws', () => { throw new Error('not implemented') }, null],
  ])('with the desktop bridge whose status() %s', async (_, status, initialLine) => {
    const { bridge, unsubscribe, emit } = fakeBridge({ status })
    window.qevDesktop = bridge
    const { unmount } = renderAt('#/')

    expect(screen.getByRole('heading', { name: 'Qev' })).toBeTruthy()
    expect(screen.getByTestId('host-line').textContent).toBe('Desktop 1.5.1 on linux')
    const marker = screen.getByTestId('desktop-marker')
    expect(marker.style.left).toBe('280px')
    expect(marker.style.top).toBe('40px')
    expect(marker.style.width).toBe('48px')
    expect(marker.style.height).toBe('48px')
    expect(marker.className).toContain('absolute')
    await waitFor(() => expect(bridge.computer.status).toHaveBeenCalledTimes(1))

    if (initialLine) {
      await waitFor(() => expect(screen.getByTestId('computer-status').textContent).toBe(initialLine))
    } else {
      await act(async () => {})
      expect(screen.queryByTestId('computer-status')).toBeNull()
    }

    // A pushed status replaces whatever was shown.
    act(() => emit({ name: 'laptop', sharing: false }))
    expect(screen.getByTestId('computer-status').textContent).toBe('Computer laptop · sharing false')

    expect(unsubscribe).not.toHaveBeenCalled()
    unmount()
    expect(unsubscribe).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['#/', '#/'],
    ['', ''],
    // The catch-all sends unknown routes back to the root.
    ['#/no/such/route', '#/'],
  ])('without the bridge at %j shows Browser on the root route', async (hash, finalHash) => {
    renderAt(hash)
    expect(await screen.findByRole('heading', { name: 'Qev' })).toBeTruthy()
    expect(screen.getByTestId('host-line').textContent).toBe('Browser')
    expect(screen.queryByTestId('desktop-marker')).toBeNull()
    expect(screen.queryByTestId('computer-status')).toBeNull()
    await waitFor(() => expect(window.location.hash).toBe(finalHash))
  })
})
