import { KEYS, readBack } from '../data/storage.js'

export const isUnder = (path, prefix) => path === prefix || path.startsWith(`${prefix}/`)

// The mark of a route that only sends on to another place: never a place to go back to.
export const REDIRECT = { redirect: true }
export const isRedirect = (matches) => matches.some((m) => m.handle?.redirect === true)

// The place kept under key, unless it lies in the part being left (prefix); else home.
export function backPlace(key, prefix) {
  const place = readBack(key)
  return place && !isUnder(place.split(/[?#]/)[0], prefix) ? place : '/'
}

// Where the Agent tab returns from Code, and "Back" leaves the settings.
export const agentBackPlace = () => backPlace(KEYS.agentBack, '/code')
export const settingsBackPlace = () => backPlace(KEYS.settingsBack, '/settings')
