// The desktop's saved brains, as the bridge lists them; anything malformed is left out.
export function profileList(value) {
  if (!Array.isArray(value)) return []
  return value
    .filter((p) => p && typeof p === 'object' && typeof p.id === 'string' && p.id)
    .map((p) => ({
      id: p.id,
      name: typeof p.name === 'string' && p.name ? p.name : p.id,
      url: typeof p.url === 'string' ? p.url : '',
      active: p.active === true,
    }))
}

export function hostOf(url) {
  try {
    return new URL(url).host
  } catch {
    return url
  }
}

// Checks the address and saves the brain; its id. `id` is sent only for a brain that
// already exists.
export async function saveBrain(bridge, { id, name, url, token }, check) {
  const code = token.trim()
  const address = await check(url, code)
  const profile = { name: name.trim() || hostOf(address), url: address, token: code }
  if (id) profile.id = id
  const result = await bridge.connection.save(profile)
  const savedId = result && typeof result.id === 'string' && result.id ? result.id : null
  if (!savedId) throw new Error("Couldn't save that brain.")
  return savedId
}

// Saves the brain and switches to it. `id` is sent only for a brain that already exists
// (the one being edited, or one this form saved before a failed switch); `onSaved(id)`
// learns the saved id before the switch is tried.
export async function connectBrain(bridge, brain, check, onSaved) {
  const savedId = await saveBrain(bridge, brain, check)
  onSaved(savedId)
  await bridge.connection.use(savedId)
}
