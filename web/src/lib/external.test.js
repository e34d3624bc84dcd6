import { afterEach, describe, expect, it, vi } from 'vitest'
import { openExternal } from './external.js'

afterEach(() => {
  delete window.qevDesktop
  vi.restoreAllMocks()
})

describe('opening links outside the app', () => {
  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'mailto:a@b.c', 'orvel://localhost/', 'not a url', ''])(
    'refuses %j everywhere',
    async (url) => {
      const open = vi.spyOn(window, 'open').mockImplementation(() => null)
      window.qevDesktop = { app: { openExternal: vi.fn() } }
      await expect(openExternal(url)).rejects.toThrow('Only web links can be opened')
      delete window.qevDesktop
      await expect(openExternal(url)).rejects.toThrow('Only web links can be opened')
      expect(open).not.toHaveBeenCalled()
    },
  )

  it('hands web links to the desktop, or to a new window without an opener', async () => {
    window.qevDesktop = { app: { openExternal: vi.fn().mockResolvedValue(null) } }
    await openExternal('https://example.com/a?b=1')
    expect(window.qevDesktop.app.openExternal).toHaveBeenCalledWith('https://example.com/a?b=1')
    delete window.qevDesktop
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    await openExternal('http://example.com/')
    expect(open).toHaveBeenCalledWith('http://example.com/', '_blank', 'noopener')
  })
})
