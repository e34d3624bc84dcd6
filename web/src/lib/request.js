import { connection, notifyAuthLost } from './connection.js'
import { ApiError, BAD_CODE, CANT_REACH, failureMessage, isAbort, namesWhatIsGone, redact } from './errors.js'
import { requestUrl } from './urls.js'
import { readAnswer } from './records/routes.js'

// GET without a body, POST with one, unless the method is given.
const methodOf = ({ method, body }) => method ?? (body !== undefined ? 'POST' : 'GET')

// Every request is answered within this time or fails as a lost connection, so a brain that
// never answers holds up nothing that waits on it.
export const REQUEST_LIMIT_MS = 30000

// Settles as `work` does, or fails as a lost connection once the time limit has passed,
// calling `expire` (which ends the work) then.
export function within(work, expire) {
  let timer
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      expire?.()
      reject(new ApiError(0, CANT_REACH))
    }, REQUEST_LIMIT_MS)
  })
  return Promise.race([work, late]).finally(() => clearTimeout(timer))
}

// fetch under the time limit: `read(res)` runs within it too. The caller's signal still
// reaches a body read after it (a stream).
export function fetchWithin(url, init, read = (res) => res) {
  const ctl = new AbortController()
  const outer = init.signal
  const abort = () => ctl.abort(outer.reason)
  if (outer?.aborted) abort()
  else outer?.addEventListener('abort', abort, { once: true })
  return within(fetch(url, { ...init, signal: ctl.signal }).then(read), () => ctl.abort())
}

// The answer if its status is a success, else an ApiError by the error rules.
async function checked(res, token) {
  if (res.status === 401) {
    // A refusal of a code no longer in use (signed in again meanwhile) is only this request's.
    if (connection().token === token) notifyAuthLost('unauthorized')
    throw new ApiError(401, BAD_CODE)
  }
  if (res.status >= 200 && res.status <= 299) return res
  let text = ''
  try {
    text = await res.text()
  } catch (err) {
    if (isAbort(err)) throw err
  }
  throw new ApiError(res.status, redact(failureMessage(res.status, text), token), { gone: namesWhatIsGone(res.status, text) })
}

// One request to the brain; `read` takes the checked answer, within the time limit.
async function exchange(path, { method, query, body, signal, headers: extra } = {}, read) {
  const { token } = connection()
  const hasBody = body !== undefined
  const headers = { Authorization: `Bearer ${token}`, ...extra }
  if (hasBody) headers['Content-Type'] = 'application/json'
  const init = { method: methodOf({ method, body }), headers, body: hasBody ? JSON.stringify(body) : undefined, signal }
  let answered = false
  try {
    return await fetchWithin(requestUrl(path, query), init, (res) => {
      answered = true
      return checked(res, token).then(read)
    })
  } catch (err) {
    // An abort is passed on unchanged; a request that got no answer is a lost connection.
    if (answered || err instanceof ApiError || isAbort(err) || signal?.aborted) throw err
    throw new ApiError(0, CANT_REACH)
  }
}

// The brain's answer, or an ApiError by the error rules; an abort is passed on unchanged.
// The time limit ends with the answer's head: its body (a stream) may take longer.
export function rawRequest(path, options) {
  return exchange(path, options, (res) => res)
}

// 204 gives nothing, a JSON answer its value, anything else its text; a record the brain
// answers with is read as its kind (records/routes.js).
export function api(path, options = {}) {
  return exchange(path, options, async (res) => readAnswer(methodOf(options), path, await answerOf(res)))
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
