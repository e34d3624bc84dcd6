import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import {
  activate, findWindows, findWindowsNamed, pressKeys, session, startBrain, startSharing, stop, waitFor,
  writeSharingSettings,
} from './harness.mjs';

// The app's web content processes, by their parent.
async function webProcesses(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const m = stat.match(/^\d+ \((.*)\) \S (\d+)/);
    if (m && Number(m[2]) === pid && m[1].startsWith('WebKitWebProces')) found.push(Number(entry));
  }
  return found;
}

// How long a process has run, from /proc.
async function ageSeconds(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const uptime = Number((await readFile('/proc/uptime', 'utf8')).split(' ')[0]);
  return uptime - Number(fields[19]) / 100; // starttime, in clock ticks of 1/100 s
}

test('a web process killed with SIGKILL comes back with its page, a few times a minute, then says the window stopped working; its Reload starts over', async (t) => {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { sharing: false });
  const app = s.start();
  const [main] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  // The front end asks the brain for its status when it loads.
  const loads = async () => (await brain.control('received')).filter((r) => r.path === '/api/status').length;
  await waitFor('the page', async () => (await loads()) > 0, 30000);

  const lines = () => app.stderr.split('\n').filter((l) => l.startsWith('main: web process ended'));
  const kill = async (n) => {
    const [pid] = await waitFor('the page\'s process', () => webProcesses(app.child.pid).then((p) => p.length && p));
    process.kill(pid, 'SIGKILL');
    await waitFor(`line ${n}`, () => lines().length === n);
  };

  for (let n = 1; n <= 3; n += 1) {
    const before = await loads();
    await kill(n);
    await waitFor('the page back', async () => (await loads()) > before, 30000);
  }
  await kill(4);
  const reloading = 'main: web process ended (crashed); reloading';
  assert.deepEqual(lines(), [reloading, reloading, reloading,
    'main: web process ended (crashed); showing that the window stopped working']);

  // The page that says so starts on its Reload button; Return brings the app's page back.
  const before = await loads();
  await activate(main);
  // A press may land before that page is ready: pressed again, once a second, until the app's page loads.
  await waitFor('the app\'s page after Reload', async () => {
    if ((await loads()) > before) return true;
    await pressKeys('Return');
    return false;
  }, 60000, 1000);
  // With a fresh budget, the next end of its process reloads it again.
  await kill(5);
  assert.equal(lines()[4], reloading);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});

test('overlay windows whose pages keep failing close, and the next activity change opens them again', async (t) => {
  const { brain, s, app } = await startSharing(t);
  const start = (detail) => brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail } });
  const overlays = async () => {
    const found = [];
    for (const name of ['Orvel Agent border', 'Orvel Agent pill'])
      found.push(...await findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true }));
    return found;
  };
  await start('Tidy the desktop');
  await waitFor('both overlays', async () => (await overlays()).length === 2);

  const lines = (label) => app.stderr.split('\n').filter((l) => l.startsWith(`${label}: web process ended`));
  // Every page's process, the main window's and the spare one WebKit keeps ready too, until
  // each overlay's has ended four times. One killed while it starts may end without WebKit
  // telling its view: only those running for a few seconds.
  const killed = new Set();
  await waitFor('four ends of each overlay\'s page', async () => {
    for (const pid of await webProcesses(app.child.pid)) {
      if (killed.has(pid) || (await ageSeconds(pid)) < 3) continue;
      killed.add(pid);
      process.kill(pid, 'SIGKILL');
    }
    return lines('border').length >= 4 && lines('pill').length >= 4;
  }, 120000);
  const reloading = (label) => `${label}: web process ended (crashed); reloading`;
  for (const label of ['border', 'pill']) {
    assert.deepEqual(lines(label), [reloading(label), reloading(label), reloading(label),
      `${label}: web process ended (crashed); closing the window`]);
  }
  await waitFor('the overlays closed', async () => (await overlays()).length === 0);

  await start('Another task');
  await waitFor('both overlays again', async () => (await overlays()).length === 2);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
