// How a Home Assistant entity reads in the list, and how the list is grouped.
const DOMAINS = {
  light: 'Lights',
  switch: 'Switches',
  climate: 'Climate',
  media_player: 'Media',
  sensor: 'Sensors',
  binary_sensor: 'Sensors',
  cover: 'Blinds and covers',
  fan: 'Fans',
  lock: 'Locks',
  todo: 'Lists',
  scene: 'Scenes',
  script: 'Scripts',
  vacuum: 'Vacuums',
}
const ON = new Set(['on', 'open', 'playing', 'heat', 'cool', 'auto', 'heat_cool', 'unlocked'])
export const NO_AREA = 'No area'

const text = (v) => (Array.isArray(v) ? v.filter((x) => x != null && x !== '').join(', ') : v == null ? '' : String(v))
// A number, or numeric text; else null.
function num(v) {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v)
  return null
}

export const domainLabel = (d) => (Object.hasOwn(DOMAINS, d) ? DOMAINS[d] : d ? String(d) : 'Other')
export const areaLabel = (e) => text(e.area) || NO_AREA

export function entityView(e) {
  const a = e.attributes && typeof e.attributes === 'object' ? e.attributes : {}
  const state = text(e.state)
  const view = { name: text(e.name) || 'Unnamed', value: '', status: state, on: ON.has(state) }
  const target = num(a.temperature)
  switch (e.domain) {
    case 'climate': {
      const current = num(a.current_temperature)
      if (current !== null) view.value = `${current}°`
      view.status =
        state === 'off' ? `off${target !== null ? ` · set ${target}°` : ''}` : `${state.replace('_', ' ')}${target !== null ? ` → ${target}°` : ''}`
      break
    }
    case 'light': {
      const b = num(a.brightness)
      if (view.on && b !== null) view.value = `${Math.round((b / 255) * 100)}%`
      break
    }
    case 'media_player': {
      const v = num(a.volume_level)
      if (v !== null) view.value = `${Math.round(v * 100)}%`
      break
    }
    case 'sensor':
      view.value = `${state}${a.unit_of_measurement ? ` ${text(a.unit_of_measurement)}` : ''}`
      view.status = ''
      view.on = false
      break
    case 'todo':
      view.value = state
      view.status = 'items'
      break
    default:
  }
  return view
}

// Groups by room (the area) or by type (the domain's label), sorted by name with "No area" last.
export function groupEntities(entities, by) {
  const groups = new Map()
  for (const e of entities) {
    const key = by === 'type' ? domainLabel(e.domain) : areaLabel(e)
    if (!groups.has(key)) groups.set(key, [])
    groups.get(key).push(e)
  }
  return [...groups]
    .sort(([a], [b]) => (a === NO_AREA) - (b === NO_AREA) || a.localeCompare(b))
    .map(([label, items]) => ({ label, items }))
}
