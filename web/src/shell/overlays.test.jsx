import { lazy } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, render, screen } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { setUiFlags, uiFlags } from '../lib/uiFlags.js'
import { toastStore } from '../lib/toasts.js'
import { isCodeLoadFailure } from './codeLoad.js'
import { Overlays } from './Overlays.jsx'
import { hasOverlay } from './overlays.js'
import { ViewError } from './ViewError.jsx'

afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
  setUiFlags({ palette: false, shortcuts: false, announce: false })
  toastStore.set([])
})

function Sheet({ onClose }) {
  return (
    <button type="button" onClick={onClose}>
      Close sheet
    </button>
  )
}

// React reports every error a boundary catches; these are expected.
const quiet = () => vi.spyOn(console, 'error').mockImplementation(() => {})

const chunkFailure = () => new TypeError('Failed to fetch dynamically imported module: http://x/assets/Sheet-1.js')

describe('overlay mount', () => {
  it('loads a flagged overlay when its flag is set, and closing clears the flag', async () => {
    let loads = 0
    const list = [
      {
        id: 'shortcuts',
        flag: 'shortcuts',
        View: lazy(async () => {
          loads += 1
          return { default: Sheet }
        }),
      },
      { id: 'tour', View: () => <p>Tour ready</p> },
    ]
    render(<Overlays list={list} />)
    expect(screen.getByText('Tour ready')).toBeTruthy()
    expect(loads).toBe(0)
    act(() => setUiFlags({ shortcuts: true }))
    const close = await screen.findByRole('button', { name: 'Close sheet' })
    act(() => close.click())
    expect(uiFlags().shortcuts).toBe(false)
    expect(screen.queryByRole('button', { name: 'Close sheet' })).toBeNull()
    expect(hasOverlay('shortcuts', list)).toBe(true)
    expect(hasOverlay('palette', list)).toBe(false)
  })

  it('an overlay whose code cannot be fetched closes and offers a reload; the rest stays', async () => {
    quiet()
    const list = [
      { id: 'palette', flag: 'palette', View: lazy(() => Promise.reject(chunkFailure())) },
      { id: 'tour', View: () => <p>Tour ready</p> },
    ]
    render(<Overlays list={list} />)
    await act(async () => setUiFlags({ palette: true }))
    await act(() => new Promise((r) => setTimeout(r, 0)))
    expect(uiFlags().palette).toBe(false)
    const [shown] = toastStore.get()
    expect(shown).toMatchObject({ text: 'Qev has been updated. Reload to use the new version.', tone: 'error' })
    expect(shown.action.label).toBe('Reload')
    expect(screen.getByText('Tour ready')).toBeTruthy()
  })
})

describe('a failed view', () => {
  it.each([
    ['Chromium', 'Failed to fetch dynamically imported module: http://x/assets/VoiceView-1.js', true],
    ['WebKit', 'Importing a module script failed.', true],
    ['Firefox', 'error loading dynamically imported module: http://x/assets/VoiceView-1.js', true],
    ['a style sheet', 'Unable to preload CSS for http://x/assets/VoiceView-1.css', true],
    ['a thrown error', "Cannot read properties of undefined (reading 'map')", false],
  ])('%s: %s', (_, message, updated) => {
    quiet()
    expect(isCodeLoadFailure(new TypeError(message))).toBe(updated)
    function Boom() {
      throw new TypeError(message)
    }
    const router = createMemoryRouter([{ path: '/', element: <Boom />, errorElement: <ViewError /> }])
    render(<RouterProvider router={router} />)
    const title = updated ? 'Qev has been updated' : 'Something went wrong'
    expect(screen.getByRole('heading', { name: title })).toBeTruthy()
    expect(screen.getByText(updated ? 'Reload to open this page in the new version.' : message)).toBeTruthy()
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy()
  })
})
