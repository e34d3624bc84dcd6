import { useCallback, useState } from 'react'
import { localStore, readItem, tabStore, writeItem } from '../lib/webStorage.js'

// Browser storage keys of the front end.
export const KEYS = {
  chatsSeen: 'orvel.chats.seen',
  homeDismissed: 'orvel.home.dismissed',
  sidebarCollapsed: 'orvel.sidebar.collapsed.v2',
  codeClosedRepos: 'orvel.code.closedRepos',
  tourDone: 'orvel.tour.done',
  livePreset: 'orvel.live.preset',
  scheduleView: 'orvel.schedule.view',
  usageDays: 'orvel.usage.days',
  activityTab: 'orvel.activity.tab',
  logsLevel: 'orvel.logs.level',
  homeGroup: 'orvel.home.group',
  memoryTab: 'orvel.memory.tab',
  settingsBack: 'orvel.settings.back', // per tab
  agentBack: 'orvel.agent.back', // per tab
}

export function readJson(key, fallback, store = localStore()) {
  try {
    const raw = store?.getItem(key)
    return raw == null ? fallback : JSON.parse(raw)
  } catch {
    return fallback
  }
}

export function writeJson(key, value, store = localStore()) {
  try {
    store?.setItem(key, JSON.stringify(value))
  } catch {
    // Storage full or refused: the choice only lasts for this page.
  }
}

// A choice kept across visits: read once, written on every change.
export function usePersisted(key, fallback) {
  const [value, setValue] = useState(() => readJson(key, fallback))
  const set = useCallback(
    (next) =>
      setValue((prev) => {
        const v = typeof next === 'function' ? next(prev) : next
        writeJson(key, v)
        return v
      }),
    [key],
  )
  return [value, set]
}

// "Back" places are kept per tab; only an in-app route is ever used.
export function readBack(key) {
  const v = readItem(tabStore(), key)
  return typeof v === 'string' && v.startsWith('/') && !v.startsWith('//') ? v : null
}

// When storage refuses, "Back" then goes home.
export function writeBack(key, place) {
  writeItem(tabStore(), key, place)
}
