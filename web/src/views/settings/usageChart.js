// The cost-per-day chart's arithmetic: the scale, the bars and which days get a label.

export const CHART = { width: 720, height: 220, left: 44, right: 8, top: 10, bottom: 26 }
const PLOT_W = CHART.width - CHART.left - CHART.right
const PLOT_H = CHART.height - CHART.top - CHART.bottom

// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is not below the largest cost.
export function scaleTop(largest) {
  const max = Number(largest)
  if (!(max > 0) || !Number.isFinite(max)) return 0.01
  const power = 10 ** Math.floor(Math.log10(max))
  // The products carry floating-point noise (0.1 × 3 …); a hair of slack keeps an exact top.
  for (const m of [1, 2, 2.5, 5]) if (m * power >= max * (1 - 1e-9)) return m * power
  return 10 * power
}

// Up to 7 days every day is labelled; up to 31 every 5th; beyond, every 14th; past 7 days the
// last day always is.
export function labelledDay(i, days) {
  if (days > 7 && i === days - 1) return true
  if (days <= 7) return true
  return i % (days <= 31 ? 5 : 14) === 0
}

// One bar per day; days without cost have no height.
export function bars(days, top) {
  const slot = PLOT_W / Math.max(1, days.length)
  const gap = Math.min(2 + 0.18 * slot, 10)
  const width = Math.max(1, slot - gap)
  return days.map((d, i) => {
    const cost = Number(d.cost) || 0
    const height = cost > 0 ? Math.max(2, (cost / top) * PLOT_H) : 0
    const x = CHART.left + i * slot + (slot - width) / 2
    return {
      x,
      y: CHART.top + PLOT_H - height,
      width,
      height,
      radius: Math.min(4, width / 2, height),
      slotX: CHART.left + i * slot,
      slot,
      centre: x + width / 2,
    }
  })
}

// A bar with its top corners rounded.
export function barPath({ x, y, width, height, radius: r }) {
  const b = y + height
  return `M${x},${b}V${y + r}Q${x},${y} ${x + r},${y}H${x + width - r}Q${x + width},${y} ${x + width},${y + r}V${b}Z`
}

export const gridLines = (top) => [0, top / 2, top].map((v) => ({ value: v, y: CHART.top + PLOT_H - (v / top) * PLOT_H }))

// Where the pointed day's box is centred, in percent of the width, kept off the edges.
export const tipLeft = (centre) => Math.min(84, Math.max(16, (centre / CHART.width) * 100))

// "<day> <short month>" of a YYYY-MM-DD day, read at local noon so no zone moves it.
export function dayTick(day) {
  const d = new Date(`${day}T12:00:00`)
  if (Number.isNaN(d.getTime())) return String(day ?? '')
  return `${d.getDate()} ${d.toLocaleDateString([], { month: 'short' })}`
}

export function dayLong(day) {
  const d = new Date(`${day}T12:00:00`)
  if (Number.isNaN(d.getTime())) return String(day ?? '')
  return d.toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short' })
}

// Cache reads over all input; null when nothing was read.
export function hitRate(rows) {
  let cr = 0
  let all = 0
  for (const r of rows ?? []) {
    const read = Number(r.cr) || 0
    cr += read
    all += (Number(r.in) || 0) + read + (Number(r.cw) || 0)
  }
  return all > 0 ? cr / all : null
}

const CHANNELS = {
  voice: 'Voice',
  chat: 'Chat',
  telegram: 'Telegram',
  task: 'Background tasks',
  computer: 'Computer use',
  summary: 'Conversation notes',
  vision: 'Vision',
  schedule: 'Scheduled',
  panel: 'Control panel',
  other: 'Other',
}
export const channelLabel = (c) => (Object.hasOwn(CHANNELS, c) ? CHANNELS[c] : String(c ?? ''))

const SERVICES = {
  anthropic: 'Claude (Anthropic)',
  elevenlabs: 'ElevenLabs',
  composio: 'Composio apps',
  home_assistant: 'Home Assistant',
  telegram: 'Telegram',
}
export const serviceLabel = (k) => (Object.hasOwn(SERVICES, k) ? SERVICES[k] : k)
