// Polling helpers shared by the Node test suites.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
