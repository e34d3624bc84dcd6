import { desktop } from './connection.js'

export function isWebLink(url) {
  try {
    const { protocol } = new URL(url)
    return protocol === 'http:' || protocol === 'https:'
  } catch {
    return false
  }
}

// Only web links leave the app, in a browser as on the desktop.
export async function openExternal(url) {
  if (!isWebLink(url)) throw new Error('Only web links can be opened')
  const bridge = desktop()
  if (bridge) return bridge.app.openExternal(url)
  window.open(url, '_blank', 'noopener')
  return undefined
}
