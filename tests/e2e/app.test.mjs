import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import {
  session, stop, waitFor, findWindows, pixel, closeWindow, sleep, setUp,
} from './harness.mjs';
import { within } from '../lib/wait.mjs';

const settingsPath = (s) => join(s.dataDir, 'settings.json');
const readSettings = async (s) => JSON.parse(await readFile(settingsPath(s), 'utf8'));
const exists = (p) => stat(p).then(() => true, () => false);

test('first run writes complete settings and keeps the computer id on the next start', async (t) => {
  const s = await session(t);
  let app = s.start();
  await waitFor('settings.json', () => exists(settingsPath(s)));
  const first = await readSettings(s);
  assert.equal(Object.keys(first).length, 16);
  assert.match(first.computerId, /^[0-9a-f]{32}$/);
  assert.deepEqual(first.profiles, []);
  assert.equal((await stat(settingsPath(s))).mode & 0o777, 0o600);
  assert.deepEqual(await stop(app), { code: 0, signal: null });

  app = s.start();
  await waitFor('the main window', async () => (await findWindows(app.child.pid)).length > 0);
  assert.equal((await readSettings(s)).computerId, first.computerId);
  await stop(app);
});

test('damaged settings give one line, a kept copy and fresh defaults', async (t) => {
  const s = await session(t);
  const damaged = '{"profiles": [{"id": "a1", "name": "Home", "url": "https://brain.example", "token": "s3cret"}], ';
  await mkdir(s.dataDir, { recursive: true });
  await writeFile(settingsPath(s), damaged);
  const app = s.start();
  await waitFor('fresh settings', async () => {
    try {
      return (await readSettings(s)).computerId;
    } catch {
      return false;
    }
  });
  await stop(app);
  const lines = app.stderr.split('\n').filter((l) => l.startsWith('settings unreadable ('));
  assert.equal(lines.length, 1, app.stderr);
  assert.match(lines[0], /^settings unreadable \(.+\); starting fresh$/);
  assert.ok(!app.stderr.includes('s3cret'));
  assert.equal(await readFile(join(s.dataDir, 'settings.json.bad'), 'utf8'), damaged);
  assert.equal((await stat(join(s.dataDir, 'settings.json.bad'))).mode & 0o777, 0o600);
  assert.deepEqual((await readSettings(s)).profiles, []);
});

test('started hidden, a second launch shows the main window and ends', async (t) => {
  const s = await session(t);
  const app = s.start(['--hidden']);
  await setUp(s);
  await sleep(1000);
  assert.deepEqual(await findWindows(app.child.pid, { visibleOnly: true }), []);

  const second = s.start(['--anything', 'ignored']);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor('the main window shown', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length > 0);
  assert.equal(app.exit, null);
  await stop(app);
});

test('without a session bus a lock in the data folder keeps a second copy out', async (t) => {
  const s = await session(t);
  s.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(s.home, 'no-bus')}`;
  const app = s.start(['--hidden']);
  await waitFor('the hidden main window', async () => (await findWindows(app.child.pid)).length > 0);

  const second = s.start();
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor('the line on standard error', () => second.stderr.includes('Orvel Agent is already running\n'));
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });

  // Once the first copy has ended, the next one starts.
  const third = s.start(['--hidden']);
  await waitFor('the third copy\'s window', async () => (await findWindows(third.child.pid)).length > 0);
  assert.equal(third.exit, null);
  await stop(third);
});

// One copy may run on a session bus and another without one (a login session and a
// terminal without its bus, say): both use the same data folder, so the second keeps out
// whichever of the two came first.
test('with a session bus or without, the lock in the data folder keeps a second copy out', async (t) => {
  for (const [first, second] of [['bus', 'no bus'], ['no bus', 'bus']]) {
    const s = await session(t);
    const buses = { bus: s.env.DBUS_SESSION_BUS_ADDRESS, 'no bus': `unix:path=${join(s.home, 'no-bus')}` };
    const startOn = (bus) => {
      s.env.DBUS_SESSION_BUS_ADDRESS = buses[bus];
      return s.start(['--hidden']);
    };
    const app = startOn(first);
    // Its settings are written once it holds the lock.
    await waitFor(`the first copy (${first})`, () => exists(settingsPath(s)));
    const other = startOn(second);
    assert.deepEqual(await within(other.exited, 20000), { code: 0, signal: null }, `the second copy (${second}) still runs`);
    assert.ok(other.stderr.includes('Orvel Agent is already running\n'), other.stderr);
    assert.equal(app.exit, null);
    assert.deepEqual(await stop(app), { code: 0, signal: null });
  }
});

test('the main window shows the embedded front end with the desktop bridge', async (t) => {
  const s = await session(t);
  const app = s.start();
  const [win] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  const shot = join(s.home, 'shot.png');
  // With no brain saved the desktop gate shows: its logo, then the "Connect" button
  // that only the desktop form (with the bridge) has.
  await waitFor('the front end', async () => (await pixel(win, 464, 150, shot)) === '31,27,23', 30000, 500);
  await waitFor('the desktop gate', async () => (await pixel(win, 470, 584, shot)) === '31,27,23', 10000, 300);
  await stop(app);
});

test('closing the main window hides it and the process stays; SIGTERM exits cleanly', async (t) => {
  const s = await session(t);
  const app = s.start();
  const [win] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  await closeWindow(win);
  await waitFor('the window hidden', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length === 0);
  await sleep(500);
  assert.equal(app.exit, null, 'the process must keep running');
  // Shown again by a second launch: it was hidden, not destroyed.
  const second = s.start();
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor('the window shown again', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length > 0);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
