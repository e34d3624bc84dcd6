import { desktop, stripSlashes } from './connection.js'
import { ApiError } from './errors.js'
import { fetchWithin } from './request.js'

// Checks a typed brain address with an access code; resolves with the address to save.
// In a browser it talks to the typed address directly, never through the current session,
// so a refused code there never signs this page out.
export async function checkBrainAddress(address, token) {
  const url = stripSlashes(String(address ?? '').trim())
  if (!/^https?:\/\/.+/.test(url)) {
    throw new Error("Enter the brain's address, starting with http:// or https://")
  }
  const bridge = desktop()
  if (bridge) {
    const result = await bridge.connection.test({ url, token })
    if (!result || result.ok !== true) {
      const error = result && typeof result.error === 'string' && result.error ? result.error : ''
      throw new Error(error || "Couldn't connect to that brain.")
    }
    return stripSlashes(typeof result.url === 'string' && result.url ? result.url : url)
  }
  let res
  try {
    res = await fetchWithin(`${url}/api/status`, { headers: { Authorization: `Bearer ${token}` } })
  } catch {
    throw new ApiError(0, "Couldn't reach that address. Check it and that the brain is running.")
  }
  if (res.status === 401) throw new ApiError(401, "That access code didn't work for this brain.")
  if (!res.ok) throw new ApiError(res.status, `The brain answered with an error (${res.status}).`)
  return url
}
