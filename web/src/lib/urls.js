import { connection } from './connection.js'

// One value as one path segment. "." and ".." would climb the brain's paths once the
// browser normalises the address, so they are refused outright.
export function segment(value) {
  const text = String(value ?? '')
  if (text === '' || text === '.' || text === '..') {
    throw new TypeError(`"${text}" can't be used as a name in an address`)
  }
  return encodeURIComponent(text)
}

// apiPath`/api/chats/${id}/export`: every interpolated value becomes one segment.
export function apiPath(strings, ...values) {
  let out = strings[0]
  values.forEach((v, i) => {
    out += segment(v) + strings[i + 1]
  })
  return out
}

const DOT_SEGMENT = /^(\.|%2e){1,2}$/i

// Dot segments would let a path reach outside what the caller named.
function checkPath(path) {
  const pathname = String(path).split(/[?#]/)[0]
  if (pathname.split('/').some((s) => DOT_SEGMENT.test(s))) {
    throw new TypeError('Paths to the brain never hold "." or ".." segments')
  }
}

// Pairs whose value is null, absent or "" are dropped; 0 and false are kept.
export function withQuery(path, query) {
  const pairs = Object.entries(query ?? {})
    .filter(([, v]) => v !== null && v !== undefined && v !== '')
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`)
  if (pairs.length === 0) return path
  return `${path}${path.includes('?') ? '&' : '?'}${pairs.join('&')}`
}

export function requestUrl(path, query) {
  checkPath(path)
  return connection().base + withQuery(path, query)
}

// For what the browser fetches without our headers. Prefer the header-carrying fetches
// (images.js) wherever the brain allows them.
export function tokenUrl(path, query) {
  return requestUrl(path, { ...query, token: connection().token })
}

export function socketUrl(path, query) {
  checkPath(path)
  const { base, token } = connection()
  const origin = base || `${window.location.protocol}//${window.location.host}`
  return origin.replace(/^http/, 'ws') + withQuery(path, { ...query, token })
}

// A malformed escape stays as written.
export function percentDecode(text) {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}
