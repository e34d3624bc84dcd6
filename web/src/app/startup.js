import { setUpConnection, connection } from '../lib/connection.js'
import { api } from '../lib/request.js'
import { errorMessage } from '../lib/errors.js'

export const BAD_CODE_GATE = "That access code didn't work."

// One start-up: the state the app should be in next.
export async function startUp() {
  let record
  try {
    record = await setUpConnection()
  } catch (err) {
    return { kind: 'unreachable', message: errorMessage(err) }
  }
  if (!record) return { kind: 'gate' }
  try {
    const status = await api('/api/status')
    if (!status) {
      return { kind: 'unreachable', message: "The brain's answer couldn't be read." }
    }
    return { kind: 'ready', status }
  } catch (err) {
    if (err?.status === 401) return { kind: 'gate', error: BAD_CODE_GATE, refused: true }
    return { kind: 'unreachable', message: errorMessage(err) }
  }
}

// The gate after the code stopped working, or after sign-out (no code held any more).
export const authLostGate = () =>
  connection().token ? { kind: 'gate', error: BAD_CODE_GATE, refused: true } : { kind: 'gate' }
