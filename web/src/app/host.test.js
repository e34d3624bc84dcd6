import { afterEach, describe, expect, it, vi } from 'vitest'
import { commandGlyph, shortcut } from './host.js'

afterEach(() => {
  delete window.qevDesktop
  vi.unstubAllGlobals()
})

describe('the command key', () => {
  it.each([
    ['the Mac app', { platform: 'darwin' }, 'Linux x86_64', '⌘', '⌘K'],
    ['the Linux app', { platform: 'linux' }, 'MacIntel', 'Ctrl', 'Ctrl+K'],
    ['a browser on a Mac', null, 'MacIntel', '⌘', '⌘K'],
    ['a browser on an iPad', null, 'iPad', '⌘', '⌘K'],
    ['a browser on Linux', null, 'Linux x86_64', 'Ctrl', 'Ctrl+K'],
  ])('in %s', (_, bridge, platform, glyph, hint) => {
    if (bridge) window.qevDesktop = bridge
    vi.stubGlobal('navigator', { platform })
    expect(commandGlyph()).toBe(glyph)
    expect(shortcut('K')).toBe(hint)
  })
})
