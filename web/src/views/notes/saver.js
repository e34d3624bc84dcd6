// Saves of a note run one at a time: while one is in flight the latest text waits, and
// texts typed meanwhile replace it, so an older text never lands after a newer one.
// onResult({path, text, ok, error, more}) after each save; `more` says another follows.
export function createSaver(put, onResult) {
  const lanes = new Map() // path → {busy, next}

  async function run(path, lane, text) {
    lane.busy = true
    let result
    try {
      await put(path, text)
      result = { path, text, ok: true }
    } catch (error) {
      result = { path, text, ok: false, error }
    }
    const next = lane.next
    lane.next = null
    lane.busy = false
    onResult({ ...result, more: next !== null })
    if (next !== null) run(path, lane, next)
    else lanes.delete(path)
  }

  function save(path, text) {
    const lane = lanes.get(path) ?? { busy: false, next: null }
    lanes.set(path, lane)
    if (lane.busy) lane.next = text
    else run(path, lane, text)
  }
  // A save of that note is in flight (or waits for one).
  save.busy = (path) => lanes.get(path)?.busy === true
  return save
}
