// Time formats shared by the views. Times are seconds since the epoch, shown in
// the browser's locale.

const DAY = 86400

const toDate = (t) => new Date(t * 1000)

export const clock = (t) => toDate(t).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })

export const clockSeconds = (t) =>
  toDate(t).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' })

export const dateTime = (t) => toDate(t).toLocaleString([], { dateStyle: 'medium', timeStyle: 'short' })

// Whole calendar days from the day of `now` to the day of `t` (negative in the past).
function calendarDays(t, now) {
  const a = toDate(t)
  const b = toDate(now)
  const dayA = new Date(a.getFullYear(), a.getMonth(), a.getDate())
  const dayB = new Date(b.getFullYear(), b.getMonth(), b.getDate())
  return Math.round((dayA - dayB) / (DAY * 1000))
}

const weekday = (t, style) => toDate(t).toLocaleDateString([], { weekday: style })

export function dayLabel(t, now = Date.now() / 1000) {
  const days = -calendarDays(t, now)
  if (days <= 0) return clock(t)
  if (days === 1) return `Yesterday ${clock(t)}`
  if (days <= 6) return `${weekday(t, 'short')} ${clock(t)}`
  return toDate(t).toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short' })
}

export function comingLabel(t, now = Date.now() / 1000) {
  if (t < now) return dayLabel(t, now)
  const days = calendarDays(t, now)
  if (days === 0) return `Today ${clock(t)}`
  if (days === 1) return `Tomorrow ${clock(t)}`
  if (days <= 6) return `${weekday(t, 'long')} ${clock(t)}`
  return `${toDate(t).toLocaleDateString([], { day: 'numeric', month: 'short' })} ${clock(t)}`
}

export function relative(t, now = Date.now() / 1000) {
  const ago = now - t
  if (ago < 45) return 'just now'
  if (ago < 3600) return `${Math.round(ago / 60)} min ago`
  if (ago < DAY) return `${Math.round(ago / 3600)} h ago`
  return `${Math.round(ago / DAY)} d ago`
}

const two = (n) => String(n).padStart(2, '0')

export function stopwatch(seconds) {
  const s = Math.max(0, Math.floor(seconds))
  const h = Math.floor(s / 3600)
  const m = Math.floor((s % 3600) / 60)
  if (h > 0) return `${h}:${two(m)}:${two(s % 60)}`
  return `${m}:${two(s % 60)}`
}

export function duration(seconds) {
  const s = Math.max(0, Math.floor(seconds))
  if (s < 60) return `${s} s`
  if (s < 3600) return `${Math.floor(s / 60)} min`
  if (s < 48 * 3600) {
    const h = Math.floor(s / 3600)
    const m = Math.floor((s % 3600) / 60)
    return m ? `${h} h ${m} min` : `${h} h`
  }
  return `${Math.floor(s / DAY)} d`
}

const WEEKDAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat']

// Date, 24-hour time and weekday of a moment as seen in a time zone.
export function zonedParts(t, timeZone) {
  const parts = {}
  const format = new Intl.DateTimeFormat('en-US', {
    timeZone,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
    weekday: 'short',
  })
  for (const p of format.formatToParts(toDate(t))) parts[p.type] = p.value
  const day = WEEKDAYS.find((d) => parts.weekday.toLowerCase().startsWith(d))
  return { date: `${parts.year}-${parts.month}-${parts.day}`, time: `${parts.hour}:${parts.minute}`, weekday: day }
}

// A wall time read as if it were UTC: seconds since the epoch.
const wallSeconds = (date, time) => {
  const [y, mo, d] = date.split('-').map(Number)
  const [h, mi] = time.split(':').map(Number)
  return Date.UTC(y, mo - 1, d, h, mi) / 1000
}

// Seconds since the epoch of a wall time ("YYYY-MM-DD", "HH:MM") in a time zone. A time
// the clocks skip moves forward by the gap; a time they repeat takes its first occurrence.
export function zonedTime(date, time, timeZone) {
  const wall = wallSeconds(date, time)
  const wallOf = (t) => {
    const p = zonedParts(t, timeZone)
    return wallSeconds(p.date, p.time)
  }
  // The offsets a day either side bracket any change near this time.
  const before = wallOf(wall - DAY) - (wall - DAY)
  const after = wallOf(wall + DAY) - (wall + DAY)
  const fits = [wall - before, wall - after].filter((t) => wallOf(t) === wall)
  return fits.length ? Math.min(...fits) : wall - before
}

// The calendar date `days` after "YYYY-MM-DD", and its weekday.
export function addDays(date, days) {
  const d = new Date(wallSeconds(date, '00:00') * 1000 + days * DAY * 1000)
  return { date: d.toISOString().slice(0, 10), weekday: WEEKDAYS[d.getUTCDay()] }
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec']

// "D Mon HH:MM" → seconds: the next such local time this year, or next year when it
// would lie more than two days in the past. Null when the text is not such a time.
export function parseDayTime(text, now = Date.now() / 1000) {
  const m = /^\s*(\d{1,2})\s+([A-Za-z]{3})\s+(\d{1,2}):(\d{2})\s*$/.exec(String(text ?? ''))
  if (!m) return null
  const [day, month, hour, minute] = [Number(m[1]), MONTHS.indexOf(m[2].toLowerCase()), Number(m[3]), Number(m[4])]
  if (month < 0 || hour > 23 || minute > 59) return null
  const build = (year) => {
    const d = new Date(year, month, day, hour, minute)
    return d.getMonth() === month && d.getDate() === day ? d.getTime() / 1000 : null
  }
  const year = toDate(now).getFullYear()
  const t = build(year)
  if (t !== null && t >= now - 2 * DAY) return t
  return build(year + 1)
}
