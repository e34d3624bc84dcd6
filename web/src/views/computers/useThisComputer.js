import { useEffect, useState } from 'react'
import { desktop } from '../../app/host.js'
import { isObject } from '../../lib/values.js'

// This computer's status from the desktop bridge: null until the first one arrives (and
// always in a browser); every later "computer:status" replaces it.
export function useThisComputer() {
  const bridge = desktop()
  const [status, setStatus] = useState(null)
  useEffect(() => {
    if (!bridge?.computer) return undefined
    let live = true
    let heard = false // an event is never older than the first answer
    const take = (s) => live && isObject(s) && setStatus(s)
    const off = bridge.computer.onStatus?.((s) => {
      heard = true
      take(s)
    })
    Promise.resolve()
      .then(() => bridge.computer.status())
      .then((s) => !heard && take(s), () => {})
    return () => {
      live = false
      if (typeof off === 'function') off()
    }
  }, [bridge])
  return status
}
