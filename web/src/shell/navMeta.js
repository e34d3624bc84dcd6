// The small texts beside the main navigation items.
const WORDS = { listening: 'Listening', thinking: 'Thinking', speaking: 'Speaking', sleeping: 'Asleep' }

// The device that is listening, else the first awake, else the first.
export function voiceMeta(devices) {
  const list = Array.isArray(devices) ? devices : []
  if (!list.length) return { text: 'Offline', listening: false }
  const d = list.find((x) => x.state === 'listening') ?? list.find((x) => x.state !== 'sleeping') ?? list[0]
  return { text: WORDS[d.state] ?? String(d.state ?? ''), listening: d.state === 'listening' }
}

export const onlineCount = (computers) => (Array.isArray(computers) ? computers.filter((c) => c.online === true).length : 0)

export const activeSchedules = (schedule) => (Array.isArray(schedule) ? schedule.filter((s) => !s.paused).length : 0)
