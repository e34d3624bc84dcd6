import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { findWindows, session, startBrain, stop, waitFor, writeSharingSettings } from './harness.mjs';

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

test('a web process killed with SIGKILL comes back with its page, a few times a minute, then the fallback page', async (t) => {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { sharing: false });
  const app = s.start();
  await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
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
  assert.deepEqual(lines(), [
    'main: web process ended (crashed); reloading',
    'main: web process ended (crashed); reloading',
    'main: web process ended (crashed); reloading',
    'main: web process ended (crashed); showing the fallback page',
  ]);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
