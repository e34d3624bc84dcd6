// Readers of the brain's record fields. The brain is outside input: a field of the wrong
// type reads as its empty value, a record without its key is dropped, and texts and lists
// are cut where a view would choke on them. Each problem is told once on the console.
import { isObject } from '../values.js'

// Texts: a word the view looks up or shows as a tag (a status, a kind), a name or label, a
// paragraph and a document (Markdown); text the user edits and saves back is never cut, as a
// save would lose the rest.
export const WORD = 32
export const LINE = 1000
export const PARA = 20000
export const DOC = 1000000
const LIST_MAX = 5000
const JSON_MAX = 20000
// Seconds since the epoch up to the year 5138; anything larger is no time.
const TIME_MAX = 1e11
const NUMBER_MAX = 1e15

// One warning per kind and field for the life of the page, and a handful in all: a bad
// list polled every minute must not fill the console.
const told = new Set()
const WARN_MAX = 30
export function warn(kind, field, problem) {
  const key = `${kind}.${field}`
  if (told.has(key) || told.has('')) return
  const last = told.size >= WARN_MAX
  told.add(last ? '' : key)
  console.warn(last ? 'Brain records: more problems, left untold' : `Brain record ${kind}: ${field} ${problem}`)
}

const typeName = (v) => (Array.isArray(v) ? 'a list' : typeof v === 'object' ? 'an object' : `a ${typeof v}`)
const wrong = (v, want) => `is ${typeName(v)}, not ${want}`

// Each reader takes the value and bad(problem), and gives what the view reads. Absent and
// null are the brain's "nothing": read as empty without a word.
export function text(max = LINE, fallback = '') {
  return (v, bad) => {
    if (typeof v === 'string') {
      if (v.length <= max) return v
      bad(`is longer than ${max} characters`)
      return v.slice(0, max)
    }
    if (v != null) bad(wrong(v, 'text'))
    return fallback
  }
}
export const word = text(WORD)
export const line = text(LINE)
export const para = text(PARA)
export const doc = text(DOC)
export const edited = text(Infinity)

// A number the brain leaves out, or sends wrong, is left out (undefined), as the views read
// an absent one.
const finite = (max, min) => (v, bad) => {
  if (typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max) return v
  if (v != null) bad(typeof v === 'number' ? 'is out of range' : wrong(v, 'a number'))
  return undefined
}
// A number; a time in seconds; a count, 0 when there is none.
export const num = finite(NUMBER_MAX, -NUMBER_MAX)
export const time = finite(TIME_MAX, 0)
const countOrNull = finite(NUMBER_MAX, 0)
export const count = (v, bad) => countOrNull(v, bad) ?? 0

// true or false; a flag the brain leaves out reads as `fallback`.
export const flagOr = (fallback) => (v, bad) => {
  if (typeof v === 'boolean') return v
  if (v != null) bad(wrong(v, 'true or false'))
  return fallback
}
export const flag = flagOr(false)

// A record's id: a text or a whole number.
export function id(v, bad) {
  if ((typeof v === 'string' && v && v.length <= LINE) || Number.isSafeInteger(v)) return v
  if (v != null) bad(typeof v === 'string' ? 'is no usable id' : wrong(v, 'an id'))
  return undefined
}

// Any JSON value the view only shows as JSON (a tool's input), within a size.
export function json(v, bad) {
  if (v === undefined) return undefined
  let size
  try {
    size = JSON.stringify(v).length
  } catch {
    size = Infinity
  }
  if (size <= JSON_MAX) return v
  bad(`is larger than ${JSON_MAX} characters of JSON`)
  return undefined
}

// A list read item by item; what an item's reader gives as null (or nothing) is left out, as
// is an item whose key (`key` of the record) repeats one before it.
export function list(read, key) {
  return (v, bad = (p) => warn('list', key ?? 'entry', p)) => {
    if (!Array.isArray(v)) {
      if (v != null) bad(wrong(v, 'a list'))
      return []
    }
    if (v.length > LIST_MAX) bad(`holds more than ${LIST_MAX} entries`)
    const out = []
    const keys = new Set()
    for (const item of v.slice(0, LIST_MAX)) {
      const r = read(item, bad)
      if (r == null) continue
      if (key) {
        const k = String(r[key])
        if (keys.has(k)) {
          bad(`repeats the ${key} ${JSON.stringify(k).slice(0, 40)}`)
          continue
        }
        keys.add(k)
      }
      out.push(r)
    }
    return out
  }
}

// Texts in a list; anything else in it is left out.
export const lines = list((v, bad) => (typeof v === 'string' ? line(v, bad) : (bad(`holds ${typeName(v)}`), null)))

// An object used as a map: each value read by `read`; a key whose value reads as null (or
// nothing) is left out.
export function map(read) {
  return (v, bad = (p) => warn('map', 'entry', p)) => {
    if (!isObject(v)) {
      if (v != null) bad(wrong(v, 'an object'))
      return {}
    }
    const out = {}
    for (const [k, value] of Object.entries(v).slice(0, LIST_MAX)) {
      const r = read(value, bad)
      if (r != null) out[k] = r
    }
    return out
  }
}

// A text or a number, as the view shows it (a status code, an attribute).
export function scalar(v, bad) {
  if (typeof v === 'number') return num(v, bad)
  if (typeof v === 'boolean') return v
  if (typeof v === 'string') return line(v, bad)
  if (v != null) bad(wrong(v, 'text or a number'))
  return undefined
}

// A record of `kind`: each field of `fields` read by its reader, other fields left out. With
// `key`, a record whose key reads empty is dropped (null); so is anything that is no record.
// A nested record that is no record reads as null, told as a problem of the field holding it.
export function record(kind, fields, key) {
  const readers = Object.entries(fields).map(([name, read]) => [name, read, (p) => warn(kind, name, p)])
  return (v, bad = (p) => warn(kind, 'itself', p)) => {
    if (!isObject(v)) {
      if (v != null) bad(`${wrong(v, 'a record')}, left out`)
      return null
    }
    const out = {}
    for (const [name, read, tell] of readers) out[name] = read(v[name], tell)
    if (key && (out[key] == null || out[key] === '')) {
      warn(kind, key, 'is missing: the record is left out')
      return null
    }
    return out
  }
}
