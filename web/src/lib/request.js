import { connection, notifyAuthLost } from './connection.js'
import { ApiError, BAD_CODE, CANT_REACH, failureMessage, isAbort, namesWhatIsGone, redact } from './errors.js'
import { requestUrl } from './urls.js'
import { readAnswer } from './records/routes.js'

// GET without a body, POST with one, unless the method is given.
const methodOf = ({ method, body }) => method ?? (body !== undefined ? 'POST' : 'GET')

// The brain's answer, or an ApiError by the error rules; an abort is passed on unchanged.
export async function rawRequest(path, { method, query, body, signal, headers: extra } = {}) {
  const { token } = connection()
  const hasBody = body !== undefined
  const headers = { Authorization: `Bearer ${token}`, ...extra }
  if (hasBody) headers['Content-Type'] = 'application/json'
  let res
  try {
    res = await fetch(requestUrl(path, query), {
      method: methodOf({ method, body }),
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

// 204 gives nothing, a JSON answer its value, anything else its text; a record the brain
// answers with is read as its kind (records/routes.js).
export async function api(path, options = {}) {
  const res = await rawRequest(path, options)
  return readAnswer(methodOf(options), path, await answerOf(res))
}

async function answerOf(res) {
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
