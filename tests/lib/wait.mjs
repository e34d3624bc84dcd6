// Polling helpers shared by the Node test suites.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The promise's value, or `fallback` once `ms` have passed. The timer goes with the answer: one left
// running keeps a test file's process alive until it fires.
export async function within(promise, ms, fallback = null) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r(fallback), ms); });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// Resolves with the first truthy value of `check`; each suite picks its own pace.
export async function waitFor(what, check, timeoutMs, everyMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}
