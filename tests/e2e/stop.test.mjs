// The stop path runs on the main thread: whatever a peer sends or a desktop service does, the
// stop hotkey reaches the brain within 2 s of the key, and SIGTERM ends the app within 2 s.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clickAllow, findWindowsNamed, geometry, helloSent, linkFrames, pressStop, session, startBrain, terminate, waitFor,
  writeSharingSettings,
} from './harness.mjs';
import { startNotificationServer } from './notification-server.mjs';
import { within } from '../lib/wait.mjs';

const BOUND_MS = 2000;
// The virtual screen of this run.
const SCREEN = { width: 1600, height: 1000 };
const REFUSED = 'Stopped on this computer: control has to be granted again';

// An app started hidden that shares with a brain double, linked, with an activity under way: a
// click passes the gate (and finds no driver: a live one would take 1.5 s of the exit).
// `beforeStart(s)` runs once its session exists.
async function underControl(t, beforeStart = async () => {}) {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { askFirst: false });
  await beforeStart(s);
  const app = s.start(['--hidden']);
  await helloSent(brain);
  const call = async (message) => (await brain.control('link/call', { message, timeout_ms: 30000 })).reply;
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'e2e' } });
  // Answered after the notice before it was applied.
  const before = await call({ op: 'click', id: 'before', x: 10, y: 10 });
  assert.equal(before.ok, false);
  assert.notEqual(before.error, REFUSED);
  return { brain, s, app, call };
}

// The stop hotkey within the bound, a click after it refused, then SIGTERM within the bound.
async function stopsInTime(t, { brain, app, call }) {
  assert.equal((await linkFrames(brain)).some((f) => f.json?.type === 'user_stop'), false);
  const stopMs = await pressStop(brain);
  t.diagnostic(`user_stop ${stopMs} ms after the key`);
  assert.ok(stopMs <= BOUND_MS, `user_stop reached the brain ${stopMs} ms after the key`);
  assert.deepEqual(await call({ op: 'click', id: 'after', x: 10, y: 10 }), { error: REFUSED, id: 'after', ok: false });
}

async function endsInTime(t, app) {
  const { exit, ms } = await terminate(app, 30000);
  t.diagnostic(`ended ${ms} ms after SIGTERM`);
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.ok(ms <= BOUND_MS, `the app ended ${ms} ms after SIGTERM`);
}

test('a consent question with a 5 MB detail: the stop hotkey and SIGTERM answer in time; the dialog fits the screen', async (t) => {
  const controlled = await underControl(t);
  const { brain, app } = controlled;
  // 40,000 lines in one frame of about 5 MB.
  const detail = Array.from({ length: 40000 }, (_, i) => `${i} ${'lorem ipsum '.repeat(10)}`).join('\n');
  assert.ok(detail.length > 5e6);
  const asked = brain.control('link/ask', { question: { req: 'big', kind: 'agent', detail }, timeout_ms: 70000 })
    .catch((e) => ({ error: e.message }));
  const title = '^Qev wants to use this computer for a task$';
  const shown = async () => (await findWindowsNamed(app.child.pid, title, { visibleOnly: true }))[0];
  // The key goes once the dialog is up, or after a while without it: then the main thread is
  // still busy with the question, and the key must get through all the same.
  const dialog = await within(waitFor('the consent dialog', shown, 5000, 50), 6000).catch(() => null);

  await stopsInTime(t, controlled);
  assert.ok(dialog, 'the consent dialog did not come');
  const g = await geometry(dialog);
  assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.width <= SCREEN.width && g.y + g.height <= SCREEN.height, JSON.stringify(g));
  // Its buttons are in view: "Allow" takes a click.
  await clickAllow(dialog);
  assert.deepEqual((await asked).answer, { allowed: true, req: 'big', type: 'answer' });

  await endsInTime(t, app);
});

test('a notification server that never answers: the stop hotkey and SIGTERM answer in time', async (t) => {
  let server;
  const controlled = await underControl(t, async (s) => {
    server = await startNotificationServer(t, s.env, ['--silent']);
  });
  const { brain, app } = controlled;
  // The app is asking the server by the time the key goes.
  const event = { type: 'notification', text: 'Done' };
  await waitFor('the app asking the notification server', async () => {
    await brain.control('events/emit', { event });
    return server.calls.length > 0;
  }, 30000, 250);

  await stopsInTime(t, controlled);
  // More events for a server that still answers nothing: nothing is shown without its capabilities.
  for (let i = 0; i < 3; i += 1) await brain.control('events/emit', { event });
  assert.deepEqual([...new Set(server.calls.map((c) => c.call))], ['GetCapabilities']);
  await endsInTime(t, app);
});
