import { connection, notifyAuthLost } from './connection.js'
import { ApiError, BAD_CODE, CANT_REACH, failureMessage, isAbort, namesWhatIsGone, redact } from './errors.js'
import { requestUrl } from './urls.js'

// The brain's answer, or an ApiError by the error rules; an abort is passed on unchanged.
export async function rawRequest(path, { method, query, body, signal, headers: extra } = {}) {
  const { token } = connection()
  const hasBody = body !== undefined
  const headers = { Authorization: `Bearer ${token}`, ...extra }
  if (hasBody) headers['Content-Type'] = 'application/json'
  let res
  try {
    res = await fetch(requestUrl(path, query), {
      method: method ?? (hasBody ? 'POST' : 'GET'),
      headers,
      body: hasBody ? JSON.stringify(body) : undefined,
      signal,
    })
  } catch (err) {
    if (isAbort(err) || signal?.aborted) throw err
    throw new ApiError(0, CANT_REACH)
  }
  if (res.status === 401) {
    // A refusal of a code no longer in use (signed in again meanwhile) is only this request's.
    if (connection().token === token) notifyAuthLost('unauthorized')
    throw new ApiError(401, BAD_CODE)
  }
  if (res.status < 200 || res.status > 299) {
    let text = ''
    try {
      text = await res.text()
    } catch (err) {
      if (isAbort(err)) throw err
    }
    throw new ApiError(res.status, redact(failureMessage(res.status, text), token), { gone: namesWhatIsGone(res.status, text) })
  }
  return res
}

// 204 gives nothing, a JSON answer its value, anything else its text.
export async function api(path, options) {
  const res = await rawRequest(path, options)
  if (res.status === 204) return undefined
  const type = res.headers.get('content-type') ?? ''
  if (!type.includes('json')) return res.text()
  const text = await res.text()
  try {
    return JSON.parse(text)
  } catch {
    throw new ApiError(res.status, "The brain's answer couldn't be read")
  }
}
