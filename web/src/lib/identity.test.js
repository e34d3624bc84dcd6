import { describe, expect, it } from 'vitest'
import { clientId, clientIdentity } from './identity.js'

const UA = {
  chromeLinux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36',
  edgeWin: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0',
  safariMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15',
  firefoxMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14.0; rv:121.0) Gecko/20100101 Firefox/121.0',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Safari/604.1',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Safari/604.1',
  androidPhone: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36',
  androidTablet: 'Mozilla/5.0 (Linux; Android 14; Tab) AppleWebKit/537.36 Chrome/120.0 Safari/537.36',
  odd: 'curl/8.0',
}

function memory(initial = {}) {
  const data = { ...initial }
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => (data[k] = String(v)) }
}

describe('client identity', () => {
  it.each([
    [UA.chromeLinux, false, 'web', 'Chrome on Linux', 'Linux'],
    [UA.edgeWin, false, 'web', 'Edge on Windows', 'Windows'],
    [UA.safariMac, true, 'web', 'Safari on Mac', 'Mac'],
    [UA.firefoxMac, false, 'web', 'Firefox on Mac', 'Mac'],
    [UA.iphone, false, 'web', 'Safari on iPhone', 'iPhone'],
    [UA.iphone, true, 'mobile', 'iPhone app', 'iPhone'],
    [UA.ipad, true, 'web', 'Safari on iPad', 'iPad'],
    [UA.androidPhone, true, 'mobile', 'Android app', 'Android'],
    [UA.androidTablet, true, 'web', 'Chrome on Android', 'Android'],
    [UA.odd, false, 'web', 'Browser on this device', 'this device'],
  ])('%s (standalone %s)', (userAgent, standalone, client, name, platform) => {
    const id = clientIdentity({ userAgent, standalone, storage: memory({ 'qev.client-id': 'abc' }) })
    expect(id).toEqual({ client, cid: 'abc', name, platform })
  })

  it.each([
    ['darwin', 'Mac app', 'macOS'],
    ['linux', 'Linux app', 'Linux'],
  ])('desktop on %s', (platform, name, shown) => {
    const id = clientIdentity({ bridge: { platform }, userAgent: UA.chromeLinux, storage: memory({ 'qev.client-id': 'x' }) })
    expect(id).toEqual({ client: 'desktop', cid: 'x', name, platform: shown })
  })

  it('makes a clean id once and keeps it; empty when storage fails', () => {
    const store = memory()
    const first = clientId(store)
    expect(first).toMatch(/^[A-Za-z0-9-]+$/)
    expect(clientId(store)).toBe(first)
    expect(store.data['qev.client-id']).toBe(first)
    const broken = { getItem() { throw new Error('denied') }, setItem() {} }
    expect(clientId(broken)).toBe('')
  })
})
