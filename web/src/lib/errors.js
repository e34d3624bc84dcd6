// Every failure of a brain request reaches views as an ApiError (or an abort).
export const CANT_REACH = "Can't reach the brain. Check that it's running and your connection."
export const BAD_CODE = "That access code didn't work"

// Messages come from an outside service: keep toasts and lines readable.
const MAX_MESSAGE = 500

// `gone`: a 404 whose detail names what isn't there ("Chat not found"), so the endpoint exists.
export class ApiError extends Error {
  constructor(status, message, { gone = false } = {}) {
    super(message)
    this.name = 'ApiError'
    this.status = status
    this.gone = status === 404 && gone
  }

  // The brain has no such endpoint.
  get missing() {
    return this.status === 405 || (this.status === 404 && !this.gone)
  }
}

export function isMissing(error) {
  return error instanceof ApiError && error.missing
}

// The brain has the endpoint but not the thing asked for (a deleted chat).
export function isGone(error) {
  return error instanceof ApiError && error.gone
}

export function isAbort(error) {
  return !!error && typeof error === 'object' && error.name === 'AbortError'
}

export function errorMessage(error) {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  if (error && typeof error.message === 'string') return error.message
  return String(error)
}

function fallbackText(status) {
  if (status === 404) return 'Not available on this brain'
  if (status === 502 || status === 503 || status === 504) return "The brain didn't answer in time"
  return `Request failed (${status})`
}

function bodyDetail(bodyText) {
  let body
  try {
    body = JSON.parse(bodyText)
  } catch {
    body = undefined
  }
  return body && typeof body === 'object' ? body.detail : undefined
}

// A 404 that says what isn't there; the framework's bare "Not Found" (no route) does not.
export function namesWhatIsGone(status, bodyText) {
  const detail = bodyDetail(bodyText)
  return status === 404 && typeof detail === 'string' && detail.trim() !== '' && detail.trim() !== 'Not Found'
}

// The message of a failed answer, from its status and body text.
export function failureMessage(status, bodyText) {
  const detail = bodyDetail(bodyText)
  let text = ''
  if (typeof detail === 'string') {
    text = detail
  } else if (Array.isArray(detail)) {
    text = detail
      .map((d) => (d && typeof d.msg === 'string' ? d.msg : ''))
      .filter((m) => m !== '')
      .join('; ')
  }
  text = text.trim()
  if (!text) return fallbackText(status)
  return text.length > MAX_MESSAGE ? `${text.slice(0, MAX_MESSAGE - 1)}…` : text
}

// A message must never carry the access code, even when the brain echoes it. Only the code
// standing as a whole token is masked, so a short code leaves the words around it intact.
const TOKEN_CHAR = '[\\p{L}\\p{N}_-]'
const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

export function redact(text, token) {
  if (!token || typeof text !== 'string') return text
  const whole = new RegExp(`(?<!${TOKEN_CHAR})${escapeRegExp(token)}(?!${TOKEN_CHAR})`, 'gu')
  return text.replace(whole, '•••')
}
