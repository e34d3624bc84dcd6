// The voice page's rules: device words, the chosen device, the conversation rows, the
// answer-time figures and the level bar.
import { asText } from '../lib/values.js'

export const STATES = {
  sleeping: { word: 'Sleeping', hint: 'Say “Hey Qev”, or type below.' },
  listening: { word: 'Listening', hint: 'Go ahead, Qev is listening.' },
  thinking: { word: 'Thinking', hint: 'Working on an answer.' },
  speaking: { word: 'Speaking', hint: 'Talk over Qev to interrupt it.' },
}

// Any state the page does not know counts as sleeping.
export const knownState = (state) => (Object.hasOwn(STATES, state) ? state : 'sleeping')

export function chosenDevice(devices, picked) {
  const list = Array.isArray(devices) ? devices : []
  return (
    list.find((d) => d.name === picked) ?? list.find((d) => knownState(d.state) !== 'sleeping') ?? list[0] ?? null
  )
}

// The transcript as conversation rows, oldest first.
export function conversationRows(transcript) {
  const rows = []
  let latency = null
  for (const m of Array.isArray(transcript) ? transcript : []) {
    const base = { key: `${m.type}-${m.at}`, at: m.at, device: asText(m.device), tags: [], latency: null }
    switch (m.type) {
      case 'latency':
        latency = typeof m.seconds === 'number' && Number.isFinite(m.seconds) ? m.seconds : null
        break
      case 'user':
        rows.push({ ...base, kind: 'you', who: 'You', text: asText(m.text), tags: m.typed === true ? ['typed'] : [] })
        break
      case 'assistant': {
        const cut = m.interrupted === true
        rows.push({ ...base, kind: 'qev', who: 'Qev', text: asText(m.text) + (cut ? '…' : ''), tags: cut ? ['cut off'] : [], latency })
        latency = null
        break
      }
      case 'announcement':
        rows.push({ ...base, kind: 'qev', who: 'Qev', text: `Announced: “${asText(m.text)}”` })
        break
      case 'notification':
        rows.push({ ...base, kind: 'qev', who: 'Qev', text: asText(m.text), tags: ['notification'] })
        break
      case 'system':
        rows.push({ ...base, kind: 'note', who: '', text: asText(m.text) })
        break
      default:
        break
    }
  }
  return rows
}

// The element at index ⌊n/2⌋ of the sorted values.
export function median(values) {
  if (!values.length) return null
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

// Bar heights of the answer-time chart: 280 × 44 units, bars 64 % of their slot.
export function chartBars(values, { width = 280, top = 40 } = {}) {
  const slot = width / Math.max(1, values.length)
  const largest = Math.max(2, ...values)
  return values.map((v, i) => {
    const h = Math.max(2, (v / largest) * top)
    return { x: i * slot + (slot * 0.18), width: slot * 0.64, height: h, value: v }
  })
}

// The level bar's width in percent.
export function levelWidth(state, nowMs, random = Math.random, reduced = false) {
  const s = knownState(state)
  if (reduced) return s === 'sleeping' ? 0 : 100
  if (s === 'listening') return 18 + random() * 10
  if (s === 'thinking') return 30 + 40 * Math.abs(Math.sin(nowMs / 500))
  if (s === 'speaking') return 35 + random() * 60
  return 0
}

// This computer's voice client in a few words, with its tone.
export function voiceStatusLabel(status) {
  if (!status) return { text: '', tone: 'neutral' }
  if (status.external) return { text: 'Running outside the app', tone: 'neutral' }
  if (!status.enabled) return { text: 'Off', tone: 'idle' }
  switch (status.state) {
    case 'starting':
      return { text: 'Starting', tone: 'neutral' }
    case 'listening':
      return { text: 'Waiting for “Hey Qev”', tone: 'ok' }
    case 'awake':
      return { text: 'Listening', tone: 'live' }
    case 'stopped':
      return { text: 'Off', tone: 'idle' }
    default:
      return { text: asText(status.state), tone: 'neutral' }
  }
}
