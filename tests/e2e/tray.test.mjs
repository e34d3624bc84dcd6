import { test } from 'node:test';
import assert from 'node:assert/strict';
import { access, mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { closeWindow, findWindows, session, startSharing, stop, waitFor } from './harness.mjs';
import {
  byLabel, clickItem, nodes, readItem, readMenu, registeredItems, startWatcher,
} from './sni.mjs';

const NO_HOST = 'no tray host (StatusNotifierWatcher) on the session bus';

// What a host reads: the item's properties and its menu, once the item registered.
async function trayOf(s) {
  const [item] = await waitFor('the item registered', () => s.watcher.items.length && s.watcher.items, 30000);
  assert.deepEqual(await registeredItems(s.env), [item]);
  const props = await readItem(s.env, item);
  return { item, props, menu: () => readMenu(s.env, item, props.Menu), click: (id) => clickItem(s.env, item, props.Menu, id) };
}

test('the tray item as a host sees it: an icon by name with its folder, shortcuts, ids that outlive refreshes, greyed rows that refuse clicks', async (t) => {
  const { brain, s, app, frames } = await startSharing(t);
  const tray = await trayOf(s);

  // A name hosts look up in the theme path (a file path as the name is a missing icon to some).
  assert.doesNotMatch(tray.props.IconName, /\//);
  assert.notEqual(tray.props.IconThemePath, '');
  await access(join(tray.props.IconThemePath, `${tray.props.IconName}.png`));

  // The hotkeys register under X11, so their keys show, in the menu protocol's form.
  const before = await waitFor('the shortcuts', async () => {
    const menu = await tray.menu();
    return byLabel(menu.layout, 'Stop everything').props.shortcut && menu;
  });
  const row = (menu, label) => byLabel(menu.layout, label);
  assert.deepEqual(row(before, 'Ask Qev').props.shortcut, [['Control', 'Shift', 'space']]);
  assert.deepEqual(row(before, 'Stop everything').props.shortcut, [['Control', 'Shift', 'Escape']]);
  assert.deepEqual(row(before, 'Quit').props.shortcut, [['Control', 'q']]);

  // With nothing going on, Stop is greyed out and a click on it does nothing. The click on
  // Open that follows is handled after it: once the window shows, Stop's click is done.
  const stopId = row(before, 'Stop everything').id;
  assert.equal(row(before, 'Stop everything').props.enabled, false);
  await tray.click(stopId);
  await tray.click(row(before, 'Open Orvel Agent').id);
  await waitFor('the main window', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length > 0);
  assert.equal((await frames()).some((f) => f.json?.type === 'user_stop'), false);

  // An activity refreshes the menu: the same rows with the same ids, Stop now enabled.
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidy the desktop' } });
  const busy = await waitFor('Stop enabled', async () => {
    const menu = await tray.menu();
    return row(menu, 'Stop everything').props.enabled !== false && menu;
  });
  assert.equal(row(busy, 'Qev is using this computer').props.enabled, false);
  assert.deepEqual(nodes(busy.layout).map((n) => n.id), nodes(before.layout).map((n) => n.id));

  // The sharing switch is greyed out while Qev acts: a click leaves sharing on.
  await tray.click(row(busy, 'Qev is using this computer').id);
  // Clicks with the ids learnt before the refresh reach their rows.
  await tray.click(stopId);
  await waitFor('the user stop', async () => (await frames()).some((f) => f.json?.type === 'user_stop'));
  const idle = await waitFor('Stop greyed out again', async () => {
    const menu = await tray.menu();
    return row(menu, 'Stop everything').props.enabled === false && menu;
  });
  assert.equal(row(idle, 'Let Qev use this computer').props['toggle-state'], 1);
  assert.equal(JSON.parse(await readFile(join(s.dataDir, 'settings.json'), 'utf8')).sharing, true);
  await tray.click(row(before, 'Quit').id);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  assert.equal(app.stderr.includes(NO_HOST), false);
});

test('without a tray host the app says so, and closing the main window quits it', async (t) => {
  const s = await session(t, {}, { trayHost: false });
  const app = s.start();
  await waitFor('the line on standard error', () => app.stderr.includes(NO_HOST), 30000);
  const [win] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  await closeWindow(win);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
});

test('a tray host that comes after the start brings back hiding on close', async (t) => {
  const s = await session(t, {}, { trayHost: false });
  const app = s.start();
  await waitFor('the line on standard error', () => app.stderr.includes(NO_HOST), 30000);
  const watcher = await startWatcher(s.env);
  t.after(watcher.stop);
  await waitFor('the item registered', () => watcher.items.length > 0, 30000);
  const [win] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  await closeWindow(win);
  await waitFor('the window hidden', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length === 0);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});

// The first start on a full disk: the data folder is a tiny file system of its own, filled up,
// in a mount namespace of the app's (as root, or as root of a user namespace elsewhere).
test('the first start on a full disk runs with the theme\'s icon in the tray and leaves no half-written icon', async (t) => {
  const s = await session(t);
  const dataHome = join(s.home, 'data');
  await mkdir(dataHome, { recursive: true });
  const fill = 'mount -t tmpfs -o size=64k orvel-full "$DATA" && (head -c 1048576 /dev/zero > "$DATA/fill" 2>/dev/null; true) && exec "$@"';
  const through = ['unshare', ...(process.getuid() === 0 ? [] : ['-r']), '-m', 'env', `DATA=${dataHome}`, 'sh', '-c', fill, 'sh'];
  const app = s.start([], { through });
  const tray = await trayOf(s);
  assert.equal(tray.props.IconName, 'computer');
  await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length > 0), 30000);
  assert.match(app.stderr, /^couldn't write the tray icon: No space left on device in .*\/com\.orvel\.agent\/webview\/tray: the tray shows the icon theme's "computer" instead$/m);
  // The app's own view of its folder, inside its namespace.
  const trayDir = `/proc/${app.child.pid}/root${join(s.dataDir, 'webview', 'tray')}`;
  assert.deepEqual(await readdir(trayDir), []);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
