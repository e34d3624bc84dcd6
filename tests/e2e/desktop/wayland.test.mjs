import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { helloSent, session, sleep, startBrain, stop, waitFor, writeSharingSettings } from '../harness.mjs';
import { startSway, swayViews } from '../desktop.mjs';

const run = promisify(execFile);
const PILL = '31,27,23';
const ORANGE = '240,125,26';

// Where the pill's colour is in the screen's bottom right corner, below the main window's
// first-run card (whose button has the pill's colour).
async function pillBox(path) {
  const { stdout } = await run('convert', [path, '-crop', '683x192+683+576', '+repage', '-fuzz', '3%', '-fill', 'white',
    '+opaque', `rgb(${PILL})`, '-format', '%@', 'info:']);
  const [width, height, x, y] = stdout.trim().match(/^(\d+)x(\d+)\+(\d+)\+(\d+)$/).slice(1).map(Number);
  return { x: x + 683, y: y + 576, width, height };
}

async function pixelOf(path, x, y) {
  const { stdout } = await run('convert', [path, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  return stdout.trim();
}

test('sway on Wayland: the border and the pill are layer surfaces over everything that never take the focus', async (t) => {
  const sway = await startSway(t);
  const brain = await startBrain(t);
  // No X display at all: GTK and WebKit speak Wayland only.
  const s = await session(t, { DISPLAY: undefined, WAYLAND_DISPLAY: sway.display, GDK_BACKEND: 'wayland' });
  await writeSharingSettings(s, brain, { askFirst: false });
  const app = s.start();
  await helloSent(brain);
  const focused = async () => swayViews(await sway.tree()).find((v) => v.focused);
  const main = await waitFor('the main window focused', async () => {
    const view = await focused();
    return view?.name === 'Orvel Agent' && view;
  }, 30000);

  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidying the desktop' } });
  // sway's own record of each layer surface: its namespace and layer (3 is overlay).
  const surfaces = await waitFor('both layer surfaces', () => {
    const made = [...sway.log().matchAll(/new layer surface: namespace (\S+) layer (\d)/g)]
      .map(([, namespace, layer]) => ({ namespace, layer: Number(layer) }));
    return made.length >= 2 && made;
  }, 30000).catch(async (e) => {
    const views = swayViews(await sway.tree()).map((v) => `${v.name}${v.focused ? ' (focused)' : ''}`);
    await sway.screenshot(join(s.home, 'sway.png')).catch(() => {});
    throw new Error(`${e.message}; sway's windows: ${JSON.stringify(views)}`);
  });
  assert.deepEqual(surfaces.sort((a, b) => a.namespace.localeCompare(b.namespace)), [
    { namespace: 'orvel-agent-border', layer: 3 },
    { namespace: 'orvel-agent-pill', layer: 3 },
  ]);

  // Shown over the main window: the frame at the screen's edge, and the pill (drawn 4 points
  // inside its surface) 16 points from the right and 96 from the bottom.
  const shot = join(s.home, 'sway.png');
  const pill = await waitFor('the overlay drawn', async () => {
    await sway.screenshot(shot);
    const box = await pillBox(shot);
    return (await pixelOf(shot, 1, 384)) === ORANGE && box.width > 200 && box;
  }, 20000, 300);
  assert.deepEqual([pill.x + pill.width, pill.y + pill.height], [1366 - 16 - 4, 768 - 96 - 4]);
  // sway draws the border over the pill, whose right edge lies in the frame's glow. A breath of
  // the glow later, the pill is still whole: the glow did not pile up over it.
  await sleep(2400);
  await sway.screenshot(shot);
  const later = await pillBox(shot);
  assert.deepEqual([later.x + later.width, later.y + later.height], [1366 - 16 - 4, 768 - 96 - 4]);
  // Neither is a window, and the main window kept the focus.
  const views = swayViews(await sway.tree());
  assert.deepEqual(views.map((v) => v.name), ['Orvel Agent']);
  assert.equal((await focused())?.id, main.id);

  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, /(CRITICAL|WARNING) \*\*/);
});
