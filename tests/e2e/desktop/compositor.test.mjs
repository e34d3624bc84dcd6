import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  findWindows, findWindowsNamed, helloSent, pixel, pressKeys, session, startBrain, startSharing, stop, waitFor,
  writeSharingSettings,
} from '../harness.mjs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  isShaped, screenGeometry, screenPixel, startDesktop, startOpenboxWithPicom,
} from '../desktop.mjs';

const PAGE = '246,241,232'; // the main window's page colour
const PILL = '31,27,23';
const CARD = '255,252,247'; // the quick window's card
const BLACK = '0,0,0';
const TOUR_DIMMED = '149,144,137'; // the page under the tour's veil
const nearPage = (colour) => colour.split(',').every((v, i) => Math.abs(Number(v) - [246, 241, 232][i]) <= 12);

test('openbox with picom: a compositor that ends mid-activity leaves the screen in view and the overlay opaque; one that comes back makes it translucent again', async (t) => {
  const picom = await startOpenboxWithPicom(t);
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { askFirst: false });
  const app = s.start();
  await helloSent(brain);
  const [main] = await waitFor('the main window', async () => {
    const found = await findWindows(app.child.pid, { visibleOnly: true });
    return found.length && found;
  }, 30000);
  const m = await screenGeometry(main);
  // Right of the home page's cards, above the pill.
  const inside = [m.x + m.width - 60, m.y + Math.round(m.height / 2)];
  const shot = (name) => join(s.home, `${name}.png`);
  // A first start greets with the tour, which dims the page: put it away with Escape.
  await waitFor('the tour', async () => (await screenPixel(...inside, shot('main'))) === TOUR_DIMMED, 30000, 300);
  await pressKeys('Escape');
  await waitFor('the page', async () => (await screenPixel(...inside, shot('main'))) === PAGE, 10000, 300);

  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidying the desktop' } });
  const find = async (name) => (await findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true }))[0];
  const border = await waitFor('the border', () => find('Orvel Agent border'));
  const pill = await waitFor('the pill', () => find('Orvel Agent pill'));
  await waitFor('the pill painted', async () => (await pixel(pill, 31, 10, shot('pill'))) === PILL, 20000, 300);
  // Translucent: the whole border is its window, and the main window shows through it.
  assert.equal(await isShaped(border), false);
  assert.equal(await screenPixel(...inside, shot('composited')), PAGE);
  // Its top left corner, where it is now: the pill fits its width to its content.
  const pillCorner = async (name) => {
    const p = await screenGeometry(pill);
    return screenPixel(p.x + 1, p.y + 1, shot(name));
  };
  assert.ok(nearPage(await pillCorner('pill-corner')), 'a translucent pill has round corners');

  await picom.stop();
  const seen = await waitFor('the main window in view', async () => {
    const colour = await screenPixel(...inside, shot('uncomposited'));
    return colour !== BLACK && colour;
  }, 10000, 300).catch((e) => {
    throw new Error(`${e.message}: the screen is black where the main window is`);
  });
  assert.equal(seen, PAGE);
  assert.equal(await isShaped(border), true);
  // Opaque, square and filling its window: no black corner.
  await waitFor('the pill opaque', async () => (await pillCorner('pill-opaque')) === PILL, 10000, 300);

  // The quick window opened now is opaque; once a compositor comes back it is translucent, as
  // the border is, and opaque again when it goes.
  await pressKeys('ctrl+shift+space');
  const quick = await waitFor('the quick window', () => find('Ask Qev'), 30000);
  const q = await screenGeometry(quick);
  await waitFor('the quick window opaque', async () => (await screenPixel(q.x + 3, q.y + 3, shot('quick'))) === CARD, 20000, 300);
  await picom.start();
  await waitFor('the border translucent', async () => !(await isShaped(border)), 10000);
  // Their corners show the page beneath, darkened a little by their shadows.
  await waitFor('the quick window translucent', async () => nearPage(await screenPixel(q.x + 3, q.y + 3, shot('quick-2'))), 10000, 300);
  await waitFor('the pill translucent', async () => nearPage(await pillCorner('pill-2')), 10000, 300);
  assert.equal(await screenPixel(...inside, shot('composited-2')), PAGE);
  await picom.stop();
  await waitFor('the quick window opaque again', async () => (await screenPixel(q.x + 3, q.y + 3, shot('quick-3'))) === CARD, 10000, 300);
  assert.equal(await screenPixel(...inside, shot('uncomposited-2')), PAGE);

  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, /(CRITICAL|WARNING) \*\*/);
});

test('xfwm4: its compositing switched off mid-activity cuts the border to its frame, and on again makes it whole', async (t) => {
  const desktop = await startDesktop(t);
  const { brain, s, app } = await startSharing(t, { sessionOptions: { bus: desktop.bus } });
  const compositing = (on) => promisify(execFile)('xfconf-query', ['-c', 'xfwm4', '-p', '/general/use_compositing', '-s', String(on)],
    { env: desktop.env });
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'remote' } });
  const find = async (name) => (await findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true }))[0];
  const border = await waitFor('the border', () => find('Orvel Agent border'));
  const pill = await waitFor('the pill', () => find('Orvel Agent pill'));
  const p = await screenGeometry(pill);
  // Its top right corner: the pill keeps its right edge as it fits its content.
  const corner = () => screenPixel(p.x + p.width - 2, p.y + 1, join(s.home, 'pill.png'));
  // xfwm4 may start compositing a moment after it manages the screen.
  await waitFor('the border whole', async () => !(await isShaped(border)), 10000);
  await compositing(false);
  await waitFor('the border cut to its frame', () => isShaped(border), 10000);
  await waitFor('the pill opaque', async () => (await corner()) === PILL, 10000, 300);
  await compositing(true);
  await waitFor('the border whole', async () => !(await isShaped(border)), 10000);
  await waitFor('the pill translucent', async () => (await corner()) !== PILL, 10000, 300);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
