import { KEYS, readBack } from '../data/storage.js'

export const isUnder = (path, prefix) => path === prefix || path.startsWith(`${prefix}/`)

// Where the Agent tab returns from Code, and "Back" leaves the settings.
export function agentBackPlace() {
  const place = readBack(KEYS.agentBack)
  return place && !isUnder(place.split(/[?#]/)[0], '/code') ? place : '/'
}

export function settingsBackPlace() {
  const place = readBack(KEYS.settingsBack)
  return place && !isUnder(place.split(/[?#]/)[0], '/settings') ? place : '/'
}
