import { useCallback } from 'react'
import { useStatus } from '../../../data/StatusProvider.jsx'
import { errorToast, toast } from '../../../lib/toasts.js'
import { write } from '../../../lib/writes.js'

// Devices read these only when they next go to sleep, so the user is told to expect a delay.
export const SLEEP_KEYS = ['follow_up_seconds', 'barge_in_seconds', 'max_turn_wait_seconds', 'instructions']
export const SLEEP_TEXT = 'Saved. Devices pick it up the next time they go to sleep.'

// The toast after a save whose answer named `changed`; null when nothing changed.
export function saveToastText(changed = []) {
  if (!changed.length) return null
  return changed.some((k) => SLEEP_KEYS.includes(k)) ? SLEEP_TEXT : 'Saved'
}

// PUTs the changed keys; the brain's answer becomes the app's settings. True when saved.
// Saves of the same keys go out in order, and one overtaken while it waits is never sent (nor
// answered): the last value chosen is the one the brain keeps.
export async function saveSettings(changes, setSettings, silent = false) {
  let answer
  try {
    const key = `settings:${Object.keys(changes).sort().join(',')}`
    answer = await write({ key, last: true, method: 'PUT', path: '/api/settings', body: changes })
  } catch (err) {
    errorToast(err, "Couldn't save")
    return false
  }
  if (answer?.settings) setSettings(answer.settings)
  const text = silent ? null : saveToastText(answer?.changed)
  if (text) toast(text, { tone: 'ok' })
  return true
}

// save(changes, silent) for a section, with the saved settings alongside.
export function useSettings() {
  const { settings, setSettings } = useStatus()
  const save = useCallback((changes, silent = false) => saveSettings(changes, setSettings, silent), [setSettings])
  return { settings, save }
}
