import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clickAllow, findWindows, findWindowsNamed, pressKeys, session, startSharing, stop, waitFor,
} from '../harness.mjs';
import {
  atoms, cardinals, clientList, dunstDisplayed, dunstHistory, framedGeometry, screenGeometry, startDesktop,
  trayRegistered, workArea,
} from '../desktop.mjs';
import { byLabel, nodes, readItem, readMenu, registeredItems } from '../sni.mjs';

// What GLib logs for a critical or a warning, from GTK, GDK or any library beneath them.
const GLIB_COMPLAINT = /(CRITICAL|WARNING) \*\*/;
// The run's screen.
const SCREEN = { width: 1366, height: 768 };

test('xfwm4 with a top panel: the first start fits the main window into the work area, with no complaint on stderr', async (t) => {
  const desktop = await startDesktop(t);
  const s = await session(t, {}, { bus: desktop.bus });
  const app = s.start();
  const [main] = await waitFor('the main window', async () => {
    const found = await findWindows(app.child.pid, { visibleOnly: true });
    return found.length && (await cardinals('_NET_FRAME_EXTENTS', found[0])) ? found : null;
  }, 30000);
  await waitFor('the tray item on the panel', () => trayRegistered(desktop.bus), 30000);

  const area = await workArea();
  assert.ok(area.y > 0, 'the panel keeps the top of the screen');
  const framed = await framedGeometry(main);
  assert.ok(framed.x >= area.x && framed.y >= area.y, JSON.stringify({ framed, area }));
  assert.ok(framed.x + framed.width <= area.x + area.width, JSON.stringify({ framed, area }));
  assert.ok(framed.y + framed.height <= area.y + area.height, JSON.stringify({ framed, area }));
  // Centred: the window is, and its frame shifts it by no more than its title bar.
  const centre = (g) => [g.x + g.width / 2, g.y + g.height / 2];
  const [fx, fy] = centre(framed);
  const [ax, ay] = centre(area);
  assert.ok(Math.abs(fx - ax) <= 32 && Math.abs(fy - ay) <= 32, JSON.stringify({ framed, area }));

  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});

test('xfwm4 with a top panel: the tray as the panel reads it, an activity frames the whole monitor, the quick window stays off the taskbar, a notification reads right', async (t) => {
  const desktop = await startDesktop(t);
  const { brain, s, app } = await startSharing(t, { sessionOptions: { bus: desktop.bus } });

  // The panel's own watcher holds the item: an icon by name with its folder, and a menu
  // with the shortcuts whose ids outlive the refresh an activity brings.
  const [item] = await waitFor('the tray item on the panel', async () => {
    const items = await registeredItems(s.env);
    return items.length && items;
  }, 30000);
  const props = await readItem(s.env, item);
  assert.doesNotMatch(props.IconName, /\//);
  assert.notEqual(props.IconThemePath, '');
  const menu = () => readMenu(s.env, item, props.Menu);
  const row = (m, label) => byLabel(m.layout, label);
  const before = await waitFor('the shortcuts', async () => {
    const m = await menu();
    return row(m, 'Stop everything').props.shortcut && m;
  }, 20000);
  assert.deepEqual(row(before, 'Ask Qev').props.shortcut, [['Control', 'Shift', 'space']]);
  assert.deepEqual(row(before, 'Stop everything').props.shortcut, [['Control', 'Shift', 'Escape']]);
  assert.deepEqual(row(before, 'Quit').props.shortcut, [['Control', 'q']]);

  // The border over the panel too: nothing moves it into the work area.
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidying the desktop' } });
  const busy = await waitFor('the menu refreshed', async () => {
    const m = await menu();
    return row(m, 'Stop everything').props.enabled !== false && m;
  }, 20000);
  assert.deepEqual(nodes(busy.layout).map((n) => n.id), nodes(before.layout).map((n) => n.id));
  const find = async (name) => (await findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true }))[0];
  const border = await waitFor('the border', () => find('Orvel Agent border'));
  const pill = await waitFor('the pill', () => find('Orvel Agent pill'));
  assert.deepEqual(await screenGeometry(border), { x: 0, y: 0, ...SCREEN });
  const p = await screenGeometry(pill);
  assert.deepEqual([p.x + p.width, p.y + p.height], [SCREEN.width - 16, SCREEN.height - 96]);
  // Neither is a client of the window manager, so no taskbar lists them.
  const clients = await clientList();
  for (const id of [border, pill]) assert.ok(!clients.includes(String(Number(id))), `${id} in ${clients}`);

  // The quick window skips the taskbar and the pager.
  await pressKeys('ctrl+shift+space');
  const quick = await waitFor('the quick window', () => find('Ask Qev'), 30000).catch(async (e) => {
    // Seen once under load and not since: say whether the window exists at all and what the app said.
    const hidden = await findWindowsNamed(app.child.pid, '^Ask Qev$');
    throw new Error(`${e.message}; windows named so, shown or not: [${hidden}]; stderr: ${app.stderr.slice(-2000)}`);
  });
  await waitFor('the quick window off the taskbar and the pager', async () => {
    const state = await atoms(quick, '_NET_WM_STATE');
    return state.includes('_NET_WM_STATE_SKIP_TASKBAR') && state.includes('_NET_WM_STATE_SKIP_PAGER');
  }, 10000);

  // A notification with an apostrophe and markup-like text reaches dunst as markup that reads
  // as it was written.
  const text = 'Ada\'s <b>report</b> & "notes"';
  const event = { type: 'notification', text };
  await waitFor('the events stream', async () => (await brain.control('events/emit', { event })).sent > 0, 30000);
  const [shown] = await waitFor('the notification in dunst',
    async () => (await dunstDisplayed(desktop.env)) > 0 && dunstHistory(desktop.env), 20000);
  assert.equal(shown.summary, 'Qev');
  assert.doesNotMatch(shown.body, /<(?!\/?(b|i|u)>)/, 'well-formed markup');
  const read = shown.body.replace(/<[^>]*>/g, '').replace(/&(lt|gt|quot|apos|amp|#\d+);/g, (_, e) => (
    { lt: '<', gt: '>', quot: '"', apos: '\'', amp: '&' }[e] ?? String.fromCodePoint(Number(e.slice(1)))));
  assert.equal(read, text);

  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});

test('xfwm4 with a top panel: a consent question of many lines, or of one endless word, fits the work area with its buttons', async (t) => {
  const desktop = await startDesktop(t);
  const { brain, app } = await startSharing(t, { askFirst: true, sessionOptions: { bus: desktop.bus } });
  const title = '^Qev wants to use this computer for a task$';
  const details = [
    Array.from({ length: 150 }, (_, i) => `Step ${i + 1}: tidy the desktop`).join('\n'),
    'x'.repeat(3000),
  ];
  for (const [n, detail] of details.entries()) {
    const req = `long-${n}`;
    const asked = brain.control('link/ask', { question: { req, kind: 'agent', detail } });
    const [dialog] = await waitFor('the consent dialog, managed', async () => {
      const found = await findWindowsNamed(app.child.pid, title, { visibleOnly: true });
      return found.length && (await cardinals('_NET_FRAME_EXTENTS', found[0])) ? found : null;
    }, 30000);
    const area = await workArea();
    const framed = await framedGeometry(dialog);
    assert.ok(framed.x >= area.x && framed.y >= area.y && framed.x + framed.width <= area.x + area.width
      && framed.y + framed.height <= area.y + area.height, JSON.stringify({ n, framed, area }));
    await clickAllow(dialog);
    assert.deepEqual((await asked).answer, { allowed: true, req, type: 'answer' });
    await waitFor('the dialog closed', async () => (await findWindowsNamed(app.child.pid, title, { visibleOnly: true })).length === 0);
  }
  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.doesNotMatch(app.stderr, GLIB_COMPLAINT);
});
