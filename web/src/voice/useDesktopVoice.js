import { useCallback, useEffect, useState } from 'react'
import { desktop } from '../lib/connection.js'
import { errorToast } from '../lib/toasts.js'
import { isObject } from '../lib/values.js'

// The voice client of this computer through the desktop bridge: null without one.
export const voiceBridge = () => desktop()?.voice ?? null

// Its status record (null until the first), and one call at a time whose answer replaces it.
export function useDesktopVoice() {
  const bridge = voiceBridge()
  const [status, setStatus] = useState(null)
  const [busy, setBusy] = useState(false)

  useEffect(() => {
    if (!bridge) return undefined
    let live = true
    const take = (s) => live && isObject(s) && setStatus(s)
    const off = bridge.onStatus?.(take)
    Promise.resolve()
      .then(() => bridge.status())
      .then(take, () => {})
    return () => {
      live = false
      if (typeof off === 'function') off()
    }
  }, [bridge])

  const call = useCallback(
    async (run, prefix) => {
      if (!bridge) return
      setBusy(true)
      try {
        const next = await run(bridge)
        if (isObject(next)) setStatus(next)
      } catch (err) {
        errorToast(err, prefix)
      } finally {
        setBusy(false)
      }
    },
    [bridge],
  )

  const setEnabled = (on) => call((b) => b.setEnabled(on), on ? "Couldn't start listening" : "Couldn't stop listening")

  return { bridge, status, busy, call, setEnabled }
}
