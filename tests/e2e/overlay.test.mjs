import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  clickAllow, findWindowsNamed, geometry, pixel, sleep, startSharing, stop, waitFor,
} from './harness.mjs';

const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args, { env: process.env });

// The window the pointer is over once it sits at (x, y).
async function windowUnderPointer(x, y) {
  await xdotool('mousemove', '--sync', String(x), String(y));
  const { stdout } = await xdotool('getmouselocation', '--shell');
  return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('='))).WINDOW;
}

async function shot(windowId, path) {
  await run('import', ['-window', windowId, path], { env: process.env });
  return readFile(path);
}

test('consent, then the overlay frames the screen and its Stop button ends control', async (t) => {
  const { brain, s, app, frames } = await startSharing(t, { askFirst: true });

  // The question becomes a native dialog, answered with a click on "Allow".
  const asked = brain.control('link/ask', { question: { req: 'e2e', kind: 'agent', detail: 'Tidy the desktop' } });
  const title = '^Qev wants to use this computer for a task$';
  const [dialog] = await waitFor('the consent dialog', async () => {
    const found = await findWindowsNamed(app.child.pid, title, { visibleOnly: true });
    return found.length ? found : null;
  });
  await clickAllow(dialog);
  assert.deepEqual((await asked).answer, { allowed: true, req: 'e2e', type: 'answer' });
  await waitFor('the dialog closed', async () => (await findWindowsNamed(app.child.pid, title, { visibleOnly: true })).length === 0);

  const beneath = await windowUnderPointer(800, 500);
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidy the desktop' } });
  const find = async (name) => (await findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true }))[0];
  const border = await waitFor('the border', () => find('Orvel Agent border'));
  const pill = await waitFor('the pill', () => find('Orvel Agent pill'));
  // The virtual screen is 1600 × 1000 at scale 1.
  assert.deepEqual(await geometry(border), { x: 0, y: 0, width: 1600, height: 1000 });
  // The pill is as wide as its content, which a 460-point pill used to cut, up to 720; it keeps
  // its right edge 16 points in from the screen's and its bottom 96 up.
  const pillFits = async () => {
    const g = await geometry(pill);
    return g.x + g.width === 1600 - 16 && g.y === 1000 - 148 && g.height === 52 && g.width > 460 && g.width <= 720 && g;
  };
  await waitFor('the pill fitted to its content', pillFits);
  // The border lets the pointer through to what was there before; the pill takes it.
  assert.equal(await windowUnderPointer(800, 500), beneath);
  assert.notEqual(await windowUnderPointer(1600 - 476 + 100, 1000 - 148 + 26), beneath);

  // The pill shows the detail: another detail repaints it in place.
  await sleep(1500); // the page paints
  const before = await shot(pill, join(s.home, 'pill-1.png'));
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: "Ada's other task" } });
  await waitFor('the pill repainted', async () => !(await shot(pill, join(s.home, 'pill-2.png'))).equals(before));
  await waitFor('the pill fitted to its new content', pillFits);
  assert.equal(await find('Orvel Agent border'), border);
  // No compositor here: the pill fills its window, with no black corner.
  assert.equal(await pixel(pill, 1, 1, join(s.home, 'pill-corner.png')), '31,27,23');

  // Stop sits at the pill's right end.
  await xdotool('mousemove', '--sync', String(1600 - 476 + 460 - 40), String(1000 - 148 + 26));
  await xdotool('click', '1');
  await waitFor('the user stop', async () => (await frames()).some((f) => f.json?.type === 'user_stop'));
  await waitFor('the overlay gone', async () => !(await find('Orvel Agent border')) && !(await find('Orvel Agent pill')));

  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
