// Shared pieces of the browser tests: the brain double serving the built front end,
// Debian's Chromium, and pages with a recording stand-in for the desktop bridge.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { spawnBrain } from '../brain/launch.mjs';
import { sleep, waitFor as pollFor } from '../lib/wait.mjs';

export const DIST = process.env.DIST_APP || fileURLToPath(new URL('../../dist-app', import.meta.url));
export const TOKEN = 'tok-123';

export { sleep };

// Limits far above a quiet machine's needs: the suite runs beside a sanitizer build on two cores.
export const waitFor = (what, check, timeoutMs = 20000, everyMs = 25) => pollFor(what, check, timeoutMs, everyMs);

// The brain double with the front end at "/". Pages load from `origin`; the brain's
// address handed to them is `api`, another origin, so every call goes through CORS
// as it does from the app's own scheme.
export async function startBrain() {
  if (!existsSync(join(DIST, '__desktop', 'quick.html'))) {
    throw new Error(`no built front end in ${DIST}: run "cd web && npm run build" first`);
  }
  const brain = await spawnBrain(['--token', TOKEN, '--dist', DIST]);
  const { origin, port, control } = brain;
  return {
    origin,
    api: `http://localhost:${port}`,
    port,
    control: (name, body = {}) => control(name, body),
    chats: () => control('chats'),
    received: () => control('received'),
    reset: () => control('reset', {}),
    stop: brain.stop,
  };
}

// Playwright gives every launch a new empty profile of its own. The headless shell renders
// as the browser does at about half its processor time, which two cores feel.
export async function launch() {
  const browser = await chromium.launch({
    executablePath: '/usr/lib/chromium/chromium-headless-shell',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return { browser, close: () => browser.close() };
}

// The brain double and Chromium for the tests of one file, filled in before the first
// test; setUp(suite) then does the file's own set-up (top-level before hooks run side by
// side, so it cannot be a hook of its own). With `reset` the brain is reset before each
// test; with `clock` (seconds) it is reset and its clock set to that time.
export function useBrowserSuite({ reset = false, clock, setUp } = {}) {
  const suite = { brain: {}, chromium: {} };
  before(async () => {
    Object.assign(suite.brain, await startBrain());
    Object.assign(suite.chromium, await launch());
    await setUp?.(suite);
  });
  after(async () => {
    await suite.chromium.close?.();
    await suite.brain.stop?.();
  });
  if (reset || clock !== undefined) {
    beforeEach(async () => {
      await suite.brain.reset();
      if (clock !== undefined) await suite.brain.control('clock', { now: clock });
    });
  }
  return suite;
}

// Installs a `qevDesktop` that records every call in window.__calls as [method, ...args].
// connection.get asks the test (window.__bridgeConfig) for the current set-up: it resolves
// with `connection` after `getDelay` ms, or rejects with `reject`.
function installBridge() {
  const calls = [];
  window.__calls = calls;
  const record = (name) => (...args) => {
    calls.push([name, ...args]);
    return Promise.resolve(null);
  };
  window.qevDesktop = {
    platform: 'linux',
    version: 'test',
    connection: {
      get() {
        calls.push(['connection.get']);
        return window.__bridgeConfig().then(
          ({ connection, getDelay, reject }) =>
            new Promise((resolve, fail) =>
              setTimeout(() => (reject !== undefined ? fail(reject) : resolve(connection)), getDelay),
            ),
        );
      },
    },
    app: {
      resizeQuick: record('app.resizeQuick'),
      hideQuick: record('app.hideQuick'),
      openChat: record('app.openChat'),
    },
    computer: { stopAll: record('computer.stopAll') },
  };
}

// One browser tab reused by the tests of a file: a new renderer costs far more than a
// navigation, and every navigation still starts from a fresh document and script realm.
// With `bridge: false` the tab has no qevDesktop at all.
export async function openTab(browser, { bridge = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 640, height: 420 } });
  let config = {};
  if (bridge) {
    await context.exposeBinding('__bridgeConfig', () => config);
    await context.addInitScript(installBridge);
  }
  const page = await context.newPage();
  const errors = []; // uncaught exceptions and unhandled rejections of the current page
  page.on('pageerror', (e) => errors.push(e));
  return {
    page,
    errors,
    // Loads `url` afresh; `connection` is what connection.get gives (null: no brain).
    async open(url, { connection = null, getDelay = 0, reject, reducedMotion = 'no-preference' } = {}) {
      await page.goto('about:blank');
      config = { connection, getDelay, reject };
      errors.length = 0;
      await page.emulateMedia({ reducedMotion });
      await page.goto(url);
    },
    calls: () => page.evaluate(() => window.__calls ?? []),
    close: () => context.close(),
  };
}

// Scripted server-sent events for /__control/reply.
export const ev = (data, delay) => (delay ? { data, delay } : { data });
export const raw = (text, delay) => (delay ? { raw: text, delay } : { raw: text });
export const bytes = (buf, delay) => ({ base64: Buffer.from(buf).toString('base64'), ...(delay ? { delay } : {}) });

// The fixed clock of the front end's tests, in seconds: Wednesday 10 June 2026, 15:00 UTC.
export const NOW = Date.UTC(2026, 5, 10, 15, 0, 0) / 1000;

// A fresh tab of appContext for each test of the file: the returned object's page,
// context and errors are those of the running test.
export function useTabPerTest(chromium) {
  const app = {};
  beforeEach(async () => {
    await app.context?.close();
    Object.assign(app, await appContext(chromium.browser));
  });
  return app;
}

// A signed-in (or not) tab with a wide window, a fixed clock and zone, and the tour done;
// `hasTouch` makes it a touch screen that cannot hover.
export async function appContext(browser, { token = TOKEN, viewport = { width: 1200, height: 800 }, hasTouch = false } = {}) {
  const context = await browser.newContext({ viewport, hasTouch, timezoneId: 'UTC', locale: 'en-GB' });
  await context.clock.setFixedTime(new Date(NOW * 1000));
  await context.addInitScript((code) => {
    // Only the first load of the tab starts signed in (or not); later loads keep what the page stored.
    if (sessionStorage.getItem('__started')) return;
    sessionStorage.setItem('__started', '1');
    localStorage.setItem('orvel.tour.done', '1');
    if (code) localStorage.setItem('qev.token', code);
  }, token);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return { context, page, errors };
}
