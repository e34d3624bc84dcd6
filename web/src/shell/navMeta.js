// The small texts beside the main navigation items.
const WORDS = { listening: 'Listening', thinking: 'Thinking', speaking: 'Speaking', sleeping: 'Asleep' }

// The device that is listening, else the first awake, else the first.
export function voiceMeta(devices) {
  if (!devices.length) return { text: 'Offline', listening: false }
  const d = devices.find((x) => x.state === 'listening') ?? devices.find((x) => x.state !== 'sleeping') ?? devices[0]
  return { text: WORDS[d.state] ?? d.state, listening: d.state === 'listening' }
}

export const onlineCount = (computers) => computers.filter((c) => c.online).length

export const activeSchedules = (schedule) => schedule.filter((s) => !s.paused).length
