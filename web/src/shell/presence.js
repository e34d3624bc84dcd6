// Where Qev is connected, from the event stream's presence message.
import { asText } from '../lib/values.js'

export const KINDS = ['cloud', 'desktop', 'web', 'mobile', 'voice', 'computer', 'telegram']

export const KIND_LABEL = {
  cloud: 'Cloud',
  web: 'Web',
  desktop: 'Mac app',
  mobile: 'Phone',
  voice: 'Voice',
  computer: 'Computers',
  telegram: 'Telegram',
}

export function surfaceList(presence) {
  const list = Array.isArray(presence?.surfaces) ? presence.surfaces : []
  return list
    .filter((s) => s && typeof s === 'object' && KINDS.includes(s.kind))
    .map((s) => ({
      id: asText(s.id),
      kind: s.kind,
      name: asText(s.name) || KIND_LABEL[s.kind],
      detail: asText(s.detail),
      online: s.online !== false,
      busy: s.busy === true,
    }))
}

// One entry per kind present, in the fixed order.
export function kindsPresent(surfaces) {
  return KINDS.filter((k) => surfaces.some((s) => s.kind === k)).map((kind) => {
    const of = surfaces.filter((s) => s.kind === kind)
    const online = of.filter((s) => s.online)
    const tone = of.some((s) => s.busy) ? 'busy' : online.length ? 'online' : 'offline'
    let line
    if (kind === 'cloud') line = 'Qev is running'
    else if (!online.length) line = `${KIND_LABEL[kind]}: offline`
    else line = `${KIND_LABEL[kind]}: ${online.map((s) => s.name).join(', ')}`
    return { kind, tone, line }
  })
}
