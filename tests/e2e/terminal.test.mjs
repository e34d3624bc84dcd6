import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  findWindowsNamed, helloSent, linkFrames, pressKeys, session, sleep, startBrain, typeText, waitFor, writeSharingSettings,
} from './harness.mjs';
import { within } from '../lib/wait.mjs';
import {
  agentEvents, attachProcesses, floodBytes, floodEnv, installClaude, openFloodingTerminal, residentBytes, seedCode, webProcesses,
} from './terminal-flood.mjs';

// What the user is promised whatever a peer does.
const STOP_MS = 2000;
const NOT_GRANTED = 'Stopped on this computer: control has to be granted again';
// Far above what the app and its page take once the flood is under way (the page's collector
// lets it swing by a hundred MiB or two), below what output piling up on its way to the page
// took in that time: a GiB every half minute.
const MIB = 1 << 20;
const APP_GROWTH = 100 * MIB;
const PAGE_GROWTH = 400 * MIB;
const WATCH_MS = 15000;

// The highest resident memory of each process while `watching` holds.
async function peaks(pids, watching) {
  const peak = new Map(pids.map((pid) => [pid, 0]));
  while (watching()) {
    for (const pid of pids) peak.set(pid, Math.max(peak.get(pid), await residentBytes(pid)));
    await sleep(250);
  }
  return peak;
}

test('a page terminal flooding output: memory stays flat, the page answers, the stop hotkey and SIGTERM act at once', async (t) => {
  const brain = await startBrain(t);
  await seedCode(brain);
  const s = await session(t);
  Object.assign(s.env, floodEnv(s.home)); // the double logs in the session's home
  await installClaude(s.home);
  await writeSharingSettings(s, brain, { askFirst: false });
  const app = s.start();
  await helloSent(brain);
  await openFloodingTerminal({ app, brain, home: s.home, mib: 2 });

  // While the flood goes on, the app and its pages keep their size, and typing reaches the agent.
  const pids = [app.child.pid, ...await webProcesses(app.child.pid)];
  const before = new Map(await Promise.all(pids.map(async (pid) => [pid, await residentBytes(pid)])));
  const began = performance.now();
  const watched = peaks(pids, () => performance.now() - began < WATCH_MS);
  const flooded = await floodBytes(s.home);
  await typeText('ok');
  await waitFor('the typed keys at the agent', async () => (await agentEvents(s.home, 'byte')).length >= 2, 10000, 50);
  assert.deepEqual((await agentEvents(s.home, 'byte')).map((e) => e.value), [0x6f, 0x6b]);
  const peak = await watched;
  await waitFor('more output taken', async () => (await floodBytes(s.home)) >= flooded + MIB, 60000);
  for (const pid of pids) {
    const growth = peak.get(pid) - before.get(pid);
    const [what, bound] = pid === app.child.pid ? ['the app', APP_GROWTH] : [`web process ${pid}`, PAGE_GROWTH];
    t.diagnostic(`${what} grew ${(growth / MIB).toFixed(1)} MiB during the flood`);
    assert.ok(growth < bound, `${what} grew ${(growth / MIB).toFixed(1)} MiB during the flood`);
  }

  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Flooding' } });
  await waitFor('the pill', async () => (await findWindowsNamed(app.child.pid, '^Orvel Agent pill$', { visibleOnly: true })).length > 0);
  const pressed = performance.now();
  await pressKeys('ctrl+shift+Escape');
  await waitFor('the user stop', async () => (await linkFrames(brain)).some((f) => f.json?.type === 'user_stop'), 10000, 25);
  const stopMs = Math.round(performance.now() - pressed);
  t.diagnostic(`user_stop at the brain ${stopMs} ms after the key`);
  assert.ok(stopMs <= STOP_MS, `user_stop took ${stopMs} ms`);
  const { reply } = await brain.control('link/call', { message: { op: 'click', id: 'after-stop', x: 10, y: 10 } });
  assert.deepEqual(reply, { error: NOT_GRANTED, id: 'after-stop', ok: false });

  const flooding = await floodBytes(s.home);
  await waitFor('the flood going on', async () => (await floodBytes(s.home)) > flooding, 60000);
  const signalled = performance.now();
  app.child.kill('SIGTERM');
  const exit = await within(app.exited, 10000);
  const quitMs = Math.round(performance.now() - signalled);
  t.diagnostic(`ended ${quitMs} ms after SIGTERM`);
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.ok(quitMs <= STOP_MS, `SIGTERM took ${quitMs} ms`);
});

// A page that crashed and came back knows none of the terminals its window had open; one left
// open would hold its agent's output, and the agent with it, waiting for that page.
test('a page terminal ends when its page is loaded again', async (t) => {
  const brain = await startBrain(t);
  await seedCode(brain);
  const s = await session(t);
  Object.assign(s.env, floodEnv(s.home));
  await installClaude(s.home);
  await writeSharingSettings(s, brain, { askFirst: false });
  const app = s.start();
  await openFloodingTerminal({ app, brain, home: s.home, mib: 1 });
  const [attached, ...more] = await attachProcesses(app.child.pid);
  assert.ok(attached && more.length === 0, 'one terminal open');

  const [page] = await webProcesses(app.child.pid);
  process.kill(page, 'SIGKILL');
  await waitFor('the first terminal ended', async () => !(await attachProcesses(app.child.pid)).includes(attached), 30000, 100);
  assert.equal(app.exit, null, 'the app runs on');
});
