// Where Qev is connected, from the event stream's presence message.
import { platformWords } from '../lib/platformWords.js'

export const KINDS = ['cloud', 'desktop', 'web', 'mobile', 'voice', 'computer', 'telegram']

const LABEL = {
  cloud: 'Cloud',
  web: 'Web',
  mobile: 'Phone',
  voice: 'Voice',
  computer: 'Computers',
  telegram: 'Telegram',
}

// The desktop app is named after the platform this window runs on.
export const kindLabel = (kind) => (kind === 'desktop' ? platformWords().app : LABEL[kind])

// The surfaces of a kind shown here (the client library has read each one's fields).
export function surfaceList(presence) {
  return (presence?.surfaces ?? []).filter((s) => KINDS.includes(s.kind)).map((s) => ({ ...s, name: s.name || kindLabel(s.kind) }))
}

// One entry per kind present, in the fixed order.
export function kindsPresent(surfaces) {
  return KINDS.filter((k) => surfaces.some((s) => s.kind === k)).map((kind) => {
    const of = surfaces.filter((s) => s.kind === kind)
    const online = of.filter((s) => s.online)
    const tone = of.some((s) => s.busy) ? 'busy' : online.length ? 'online' : 'offline'
    let line
    if (kind === 'cloud') line = 'Qev is running'
    else if (!online.length) line = `${kindLabel(kind)}: offline`
    else line = `${kindLabel(kind)}: ${online.map((s) => s.name).join(', ')}`
    return { kind, tone, line }
  })
}
