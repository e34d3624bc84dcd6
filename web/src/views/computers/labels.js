// How computers and their runs read: status labels with their tones, OS names, run states
// and step texts.
import { asText } from '../../lib/values.js'
import { shorten } from '../../format/text.js'

const STATUS = {
  ready: ['Ready', 'ok'],
  offline: ['Offline', 'idle'],
  driver_missing: ['Cua Driver not installed', 'alert'],
  needs_permission: ['Needs permission', 'alert'],
  error: ['Error', 'alert'],
}

// {label, tone} of a computer; a running task wins over its status.
export function computerStatus(c) {
  if (c?.busy?.run) return { label: 'Qev is working', tone: 'busy' }
  const known = Object.hasOwn(STATUS, c?.status) ? STATUS[c.status] : null
  return known ? { label: known[0], tone: known[1] } : { label: c.status, tone: 'idle' }
}

const OS = { macos: 'macOS', windows: 'Windows', linux: 'Linux' }
export const osLabel = (os) => (Object.hasOwn(OS, os) ? OS[os] : os)

export const isDirect = (c) => c?.kind === 'direct'
export const isReady = (c) => c?.status === 'ready'

export const ACTIVE_RUN = new Set(['asking', 'running', 'needs_input'])
export const isActiveRun = (run) => ACTIVE_RUN.has(run?.status)

const RUN = {
  asking: ['Asking permission', 'live'],
  running: ['Working', 'live'],
  needs_input: ['Waiting for you', 'live'],
  done: ['Done', 'ok'],
  failed: ['Failed', 'alert'],
  stopped: ['Stopped', 'neutral'],
}

export function runStatus(run) {
  const known = Object.hasOwn(RUN, run?.status) ? RUN[run.status] : null
  return known ? { label: known[0], tone: known[1] } : { label: run.status, tone: 'neutral' }
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null)

// The one-line text of an action step.
export function actionText(action) {
  const input = action && typeof action.input === 'object' && action.input ? action.input : {}
  const name = (asText(input.action) || asText(action?.name)).replaceAll('_', ' ')
  if (typeof input.text === 'string') return `${name} “${shorten(input.text, 60)}”`
  if (typeof input.key === 'string') return `${name} ${input.key}`
  if (typeof input.direction === 'string') {
    const amount = num(input.amount)
    return `${name} ${input.direction}${amount !== null ? ` ×${amount}` : ''}`
  }
  const point = Array.isArray(input.coordinate) ? input.coordinate : [input.x, input.y]
  const [x, y] = point.map(num)
  return x !== null && y !== null ? `${name} (${x}, ${y})` : name
}

// The stored screenshot of a step: its frame, or a screenshot step's own number.
export function stepFrame(step) {
  if (num(step?.frame) !== null) return step.frame
  return step?.kind === 'screenshot' && num(step.n) !== null ? step.n : null
}
