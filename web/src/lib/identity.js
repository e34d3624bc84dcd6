// Who this client is, sent with the event socket so the brain can show where it runs.
import { platformWords } from './platformWords.js'
import { localStore } from './webStorage.js'

export const CLIENT_ID_KEY = 'qev.client-id'

export function osFromAgent(ua) {
  if (/iPad/.test(ua)) return 'iPad'
  if (/iPhone|iPod/.test(ua)) return 'iPhone'
  if (/Android/.test(ua)) return 'Android'
  if (/Mac/.test(ua)) return 'Mac'
  if (/Windows/.test(ua)) return 'Windows'
  if (/Linux/.test(ua)) return 'Linux'
  return 'this device'
}

export function browserFromAgent(ua) {
  if (ua.includes('Edg/')) return 'Edge'
  if (ua.includes('Chrome')) return 'Chrome'
  if (ua.includes('Firefox')) return 'Firefox'
  if (ua.includes('Safari')) return 'Safari'
  return 'Browser'
}

export const isPhoneAgent = (ua) => /iPhone|iPod|Android.*Mobile/.test(ua)

function newId() {
  const raw =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now()}-${Math.random()}`
  return raw.replace(/[^A-Za-z0-9-]/g, '')
}

// The stored id, or a new one stored now; empty when storage fails.
export function clientId(storage = localStore()) {
  try {
    const stored = storage.getItem(CLIENT_ID_KEY)
    if (stored) return stored
    const id = newId()
    storage.setItem(CLIENT_ID_KEY, id)
    return id
  } catch {
    return ''
  }
}

// {client, cid, name, platform} for this host.
export function clientIdentity({ bridge, userAgent, standalone, storage } = {}) {
  const cid = clientId(storage)
  if (bridge) {
    const words = platformWords(bridge)
    return { client: 'desktop', cid, name: words.app, platform: words.os }
  }
  const ua = userAgent ?? ''
  const os = osFromAgent(ua)
  if (isPhoneAgent(ua) && standalone) return { client: 'mobile', cid, name: `${os} app`, platform: os }
  return { client: 'web', cid, name: `${browserFromAgent(ua)} on ${os}`, platform: os }
}

// Installed as a home-screen or desktop app rather than in a browser tab.
export function isStandalone() {
  try {
    return window.matchMedia('(display-mode: standalone)').matches || window.navigator.standalone === true
  } catch {
    return false
  }
}
