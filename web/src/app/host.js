// Which host runs the page: the desktop app (bridge present, installed before any module
// runs) or a browser; an installed phone app differs only in the socket's identity.
import { desktop } from '../lib/connection.js'

export { desktop, isDesktop } from '../lib/connection.js'

export function isMacPlatform() {
  const d = desktop()
  if (d) return d.platform === 'darwin'
  const p = typeof navigator !== 'undefined' ? navigator.userAgentData?.platform || navigator.platform || '' : ''
  return /Mac|iPhone|iPad/i.test(p)
}

// The command-key label of every shortcut hint.
export const commandGlyph = () => (isMacPlatform() ? '⌘' : 'Ctrl')

// A hint such as "⌘K" or "Ctrl+K".
export const shortcut = (key) => (isMacPlatform() ? `⌘${key}` : `Ctrl+${key}`)
