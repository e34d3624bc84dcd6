import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  makeHome, session, startBrain, terminate as terminateWithin, waitFor, writeSharingSettings,
} from './harness.mjs';

const FAKE_DRIVER = fileURLToPath(new URL('../fakes/cua-driver', import.meta.url));
// Far above the 2 s the exit takes, far below what a driver stuck in its handshake (20 s)
// or a write it never takes (for ever) held it before: a busy machine never decides this.
const QUIT_BOUND_MS = 10000;

const readText = (path) => readFile(path, 'utf8').catch(() => '');

// Bytes the process has handed to write calls so far.
async function bytesWritten(pid) {
  const io = await readText(`/proc/${pid}/io`);
  return Number(/^wchar: (\d+)$/m.exec(io)?.[1] ?? 0);
}

const terminate = (app) => terminateWithin(app, QUIT_BOUND_MS);

// The app's own events stream (its pages may have one of their own).
const ours = (connections) => connections.filter((c) => c.headers?.['user-agent']?.startsWith('Orvel Agent/'));

// The app on the brain double, with a driver that behaves as `mcp` says.
async function start(t, mcp) {
  const brain = await startBrain(t);
  const home = await makeHome();
  t.after(home.cleanup);
  const record = join(home.home, 'driver-stdin.log');
  const scenarioFile = join(home.home, 'driver.json');
  await writeFile(scenarioFile, JSON.stringify({ mcp: { ...mcp, record } }));
  const s = await session(t, { CUA_FAKE_SCENARIO: scenarioFile });
  await writeSharingSettings(s, brain, { askFirst: false, driverPath: FAKE_DRIVER });
  const app = s.start(['--hidden']);
  const linkUp = async () => {
    const { connections } = await brain.control('link/connections');
    const events = ours((await brain.control('events/connections')).connections);
    return connections.length > 0 && events.length > 0 && !connections.at(-1).close && !events.at(-1).close;
  };
  return { brain, app, record, linkUp };
}

async function closeCodes(brain) {
  return waitFor('both closes recorded', async () => {
    const { connections } = await brain.control('link/connections');
    const events = ours((await brain.control('events/connections')).connections);
    const link = connections.at(-1)?.close;
    const stream = events.at(-1)?.close;
    return link && stream && { link: link.code, events: stream.code };
  });
}

test('SIGTERM while the driver never answers its handshake: the app ends at once and closes the link as going away', async (t) => {
  const { brain, app, record, linkUp } = await start(t, { stallOn: 'initialize' });
  await waitFor('the driver asked to start', async () => (await readText(record)).includes('"initialize"'), 30000);
  await waitFor('the link and the events stream up', linkUp, 30000);

  const { exit, ms } = await terminate(app);
  t.diagnostic(`ended ${ms} ms after SIGTERM`);
  assert.deepEqual(exit, { code: 0, signal: null }, `still running ${QUIT_BOUND_MS} ms after SIGTERM`);
  assert.deepEqual(await closeCodes(brain), { link: 1001, events: 1001 });
});

test('SIGTERM while start-up waits on the driver\'s handshake: the app ends without opening a link', async (t) => {
  const { brain, app, record } = await start(t, { stallOn: 'initialize' });
  // Start-up starts the driver before the link: quitting here abandons that start.
  await waitFor('the driver asked to start', async () => (await readText(record)).includes('"initialize"'), 30000);

  const { exit, ms } = await terminate(app);
  t.diagnostic(`ended ${ms} ms after SIGTERM`);
  assert.deepEqual(exit, { code: 0, signal: null }, `still running ${QUIT_BOUND_MS} ms after SIGTERM`);
  assert.deepEqual((await brain.control('link/connections')).attempts, []);
});

test('SIGTERM while the driver stopped reading during a long "type": the app ends at once and closes the link as going away', async (t) => {
  // It answers the screen size asked for at connection, then reads nothing more.
  const { brain, app, linkUp } = await start(t, { stallAfter: 'get_screen_size' });
  await waitFor('the hello', async () => {
    const { connections } = await brain.control('link/connections');
    return connections.at(-1)?.frames.some((f) => f.json?.type === 'hello');
  }, 30000);
  await waitFor('the link and the events stream up', linkUp, 30000);
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'e2e' } });

  const before = await bytesWritten(app.child.pid);
  const typed = brain.control('link/call', { message: { op: 'type', id: 't1', text: 'x'.repeat(300000) }, timeout_ms: 60000 })
    .catch(() => null);
  // The pipe to the driver is full: what it holds went out, the rest waits.
  await waitFor('the pipe to the driver filled', async () => (await bytesWritten(app.child.pid)) - before >= 65536, 30000);

  const { exit, ms } = await terminate(app);
  t.diagnostic(`ended ${ms} ms after SIGTERM`);
  assert.deepEqual(exit, { code: 0, signal: null }, `still running ${QUIT_BOUND_MS} ms after SIGTERM`);
  assert.deepEqual(await closeCodes(brain), { link: 1001, events: 1001 });
  await typed;
});
