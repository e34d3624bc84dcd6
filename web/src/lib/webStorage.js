// Browser storage, reached only through here. A browser that refuses storage (privacy
// settings, sandboxed frames) throws on the mere property read, and on any call after it;
// the app carries on without it, so every access answers null or does nothing instead.

function guarded(name) {
  try {
    return globalThis[name] ?? null
  } catch {
    return null
  }
}

// Kept across visits; null when refused.
export const localStore = () => guarded('localStorage')

// Kept for this tab only; null when refused.
export const tabStore = () => guarded('sessionStorage')

// The stored text, or null when absent or refused.
export function readItem(store, key) {
  try {
    return store?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeItem(store, key, value) {
  try {
    store?.setItem(key, value)
  } catch {
    // Full or refused: the value only lasts for this page.
  }
}

export function removeItem(store, key) {
  try {
    store?.removeItem(key)
  } catch {
    // Nothing stored, nothing to remove.
  }
}
