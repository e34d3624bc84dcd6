import { KEYS, readBack } from '../data/storage.js'

export const isUnder = (path, prefix) => path === prefix || path.startsWith(`${prefix}/`)

// The place kept under key, unless it lies in the part being left (prefix); else home.
export function backPlace(key, prefix) {
  const place = readBack(key)
  return place && !isUnder(place.split(/[?#]/)[0], prefix) ? place : '/'
}

// Where the Agent tab returns from Code, and "Back" leaves the settings.
export const agentBackPlace = () => backPlace(KEYS.agentBack, '/code')
export const settingsBackPlace = () => backPlace(KEYS.settingsBack, '/settings')
