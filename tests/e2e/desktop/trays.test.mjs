import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  click, closeWindow, findWindows, findWindowsNamed, pixel, pressKeys, session, sleep, stop, waitFor,
} from '../harness.mjs';
import { screenGeometry, startDesktop, startSway, swayViews, TRAYER } from '../desktop.mjs';

// What GLib logs for a critical or a warning, from GTK, GDK or any library beneath them.
const GLIB_COMPLAINT = /(CRITICAL|WARNING) \*\*/;
const SCREEN = { width: 1366, height: 768 };
const XEMBED_LINE = 'the tray icon is shown in an XEmbed tray, as no tray host (StatusNotifierWatcher) is on the session bus: closing the main window hides it\n';
const NO_TRAY_LINE = 'no tray host (StatusNotifierWatcher) on the session bus and no XEmbed tray: the tray icon is not shown, and closing the main window quits\n';
const SHOWN_LINE = 'started hidden, but no tray shows the tray icon: showing the main window\n';

const mainWindow = (app) => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w);

test('trayer, an XEmbed tray: the icon shows in it, its menu opens the main window, closing hides it, and the start says which tray, with no complaint', async (t) => {
  const desktop = await startDesktop(t, { tray: 'trayer' });
  const s = await session(t, {}, { bus: desktop.bus });
  const app = s.start(['--hidden']);
  await waitFor('the line naming the XEmbed tray', () => app.stderr.includes(XEMBED_LINE), 30000);

  // The icon sits in trayer's strip at the top right of the screen, drawn from our own image
  // (its dark rounded square).
  const [icon] = await waitFor('the tray icon', () => findWindowsNamed(app.child.pid, '^com\\.orvel\\.agent\\.main$', { visibleOnly: true })
    .then((w) => w.length && w), 20000);
  const where = await screenGeometry(icon);
  assert.ok(where.x >= SCREEN.width - TRAYER.width && where.y + where.height <= TRAYER.height, JSON.stringify(where));
  const shot = join(s.home, 'icon.png');
  const [r, g, b] = (await pixel(icon, Math.round(where.width * 0.15), Math.round(where.height / 2), shot)).split(',').map(Number);
  assert.ok(r < 80 && g < 80 && b < 80, `the icon's square at its left edge: ${r},${g},${b}`);
  assert.equal((await findWindows(app.child.pid, { visibleOnly: true })).length, 0, 'started hidden');

  // A click opens the menu; its first row that can be chosen is "Open Orvel Agent".
  await waitFor('the menu, and the main window from it', async () => {
    await click(icon, Math.round(where.width / 2), Math.round(where.height / 2));
    await sleep(300);
    await pressKeys('Down');
    await pressKeys('Return');
    return waitFor('the main window', () => mainWindow(app), 3000).catch(() => false);
  }, 20000, 0);
  const [main] = await mainWindow(app);
  await closeWindow(main);
  await waitFor('the main window hidden', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length === 0);
  assert.equal(app.exit, null, 'closing the main window hides it where a tray shows the icon');
  assert.equal(app.stderr.includes(NO_TRAY_LINE), false, app.stderr);
  assert.equal(app.stderr.includes(SHOWN_LINE), false, app.stderr);

  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});

test('no tray of any kind: a hidden start shows the main window and says why, and closing it quits', async (t) => {
  const desktop = await startDesktop(t, { tray: 'none' });
  const s = await session(t, {}, { bus: desktop.bus });
  const app = s.start(['--hidden']);
  const [main] = await waitFor('the main window', () => mainWindow(app), 30000);
  await waitFor('the lines', () => app.stderr.includes(NO_TRAY_LINE) && app.stderr.includes(SHOWN_LINE));
  await closeWindow(main);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});

// Stock GNOME has no tray; sway stands in as a Wayland desktop without one.
test('Wayland without a tray: a hidden start shows the main window, with no complaint from a tray icon that cannot be', async (t) => {
  const sway = await startSway(t);
  const s = await session(t, { DISPLAY: undefined, WAYLAND_DISPLAY: sway.display, GDK_BACKEND: 'wayland' }, { trayHost: false });
  const app = s.start(['--hidden']);
  await waitFor('the main window', async () => swayViews(await sway.tree()).some((v) => v.name === 'Orvel Agent'), 30000);
  await waitFor('the lines', () => app.stderr.includes(NO_TRAY_LINE) && app.stderr.includes(SHOWN_LINE));
  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});
