// The connection record: where the brain is and the access code. On the desktop both come
// from the bridge's active profile and the code is never stored by the page; in a browser
// the page's own origin is the brain and the code lives under `qev.token`.
import { localStore, readItem, removeItem, writeItem } from './webStorage.js'

export const TOKEN_KEY = 'qev.token'

let record = { base: '', token: '', profile: null }
const authLost = new Set()

export function desktop() {
  return (typeof window !== 'undefined' && window.qevDesktop) || null
}

export const isDesktop = () => desktop() !== null

export const stripSlashes = (text) => String(text).replace(/\/+$/, '')

export function readStoredToken() {
  return readItem(localStore(), TOKEN_KEY) ?? ''
}

// Fills the record for this host; null when there is no brain to talk to yet.
export async function setUpConnection() {
  const bridge = desktop()
  if (bridge) {
    const profile = await bridge.connection.get()
    if (!profile || typeof profile !== 'object') return null
    record = {
      base: stripSlashes(typeof profile.url === 'string' ? profile.url : ''),
      token: typeof profile.token === 'string' ? profile.token : '',
      profile,
    }
    return record
  }
  record = { base: '', token: readStoredToken(), profile: null }
  return record.token ? record : null
}

export const connection = () => record

export function signIn(code) {
  writeItem(localStore(), TOKEN_KEY, code)
  record = { base: '', token: code, profile: null }
  return record
}

export function signOut() {
  if (!isDesktop()) removeItem(localStore(), TOKEN_KEY)
  record = { ...record, token: '' }
  notifyAuthLost('signout')
}

// listener(reason): reason is "unauthorized" (a 401 answer) or "signout".
export function onAuthLost(listener) {
  authLost.add(listener)
  return () => authLost.delete(listener)
}

export function notifyAuthLost(reason) {
  for (const fn of [...authLost]) {
    try {
      fn(reason)
    } catch (err) {
      console.error(err)
    }
  }
}

// For tests: a known record without a host.
export function setConnection(next) {
  record = { base: '', token: '', profile: null, ...next }
}
