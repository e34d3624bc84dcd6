// Hotkeys in a Wayland session through a stand-in for the desktop portal's GlobalShortcuts on
// the test's session bus. GTK stays on the X display (GDK_BACKEND=x11), as under XWayland.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import {
  findWindowsNamed, helloSent, linkFrames, pressKeys, session, startBrain, stop, waitFor, writeSharingSettings,
} from './harness.mjs';
import { kdePortal, shortcutGroups } from './kde-portal.mjs';

const FAKE_PORTAL = process.env.FAKE_PORTAL;
const WAYLAND = { WAYLAND_DISPLAY: 'wayland-e2e', GDK_BACKEND: 'x11' };

// The portal double on the session's bus: what it recorded, and a way to press a shortcut.
async function startPortal(t, env, args = []) {
  const child = spawn(FAKE_PORTAL, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const portal = { records: [], child };
  let text = '';
  child.stdout.on('data', (d) => {
    text += d;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n')) {
      portal.records.push(JSON.parse(text.slice(0, at)));
      text = text.slice(at + 1);
    }
  });
  t.after(() => child.kill('SIGTERM'));
  portal.calls = (name) => portal.records.filter((r) => r.call === name);
  portal.activate = (id) => child.stdin.write(`activate ${id}\n`);
  portal.repeat = () => child.stdin.write('repeat\n');
  await waitFor('the portal on the bus', () => portal.records.some((r) => r.ready));
  return portal;
}

const visible = (app, name) => findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true });

// A portal that follows the documentation binds what BindShortcuts lists; Plasma 5.27's binds
// only what CreateSession offered, and its BindShortcuts would open System Settings each start.
const MODES = [
  { name: 'documented', args: [], triggers: ['Press CTRL+SHIFT+space', 'Press CTRL+SHIFT+Escape'], binds: 1 },
  { name: 'KDE 5.27', args: ['--bind=kde5.27'], triggers: ['Ctrl+Shift+Space', 'Ctrl+Shift+Esc'], binds: 0 },
];
const OFFERED = [
  { id: 'quick-ask', description: 'Ask Qev', preferred_trigger: 'CTRL+SHIFT+space' },
  { id: 'stop', description: 'Stop everything on this computer', preferred_trigger: 'CTRL+SHIFT+Escape' },
];

for (const mode of MODES) {
  test(`a ${mode.name} portal binds both hotkeys in a session of the same token every run, and its Activated opens the quick window and stops the brain`, async (t) => {
    const brain = await startBrain(t);
    const s = await session(t, WAYLAND);
    await writeSharingSettings(s, brain, { askFirst: false });
    const portal = await startPortal(t, s.env, mode.args);
    const app = s.start(['--hidden']);

    await waitFor('the registration lines', () =>
      app.stderr.includes(`quick-ask hotkey Ctrl+Shift+Space works through the desktop portal (${mode.triggers[0]})\n`) &&
      app.stderr.includes(`stop hotkey Ctrl+Shift+Esc works through the desktop portal (${mode.triggers[1]})\n`), 30000);
    assert.equal(app.stderr.includes('hotkey unavailable'), false, app.stderr);
    assert.equal(app.stderr.includes('X11 key grab'), false, app.stderr);
    const [created] = portal.calls('CreateSession');
    assert.equal(portal.calls('CreateSession').length, 1);
    assert.equal(created.session_handle_token, 'orvel_agent');
    assert.deepEqual(created.shortcuts, OFFERED);
    // Bound the documented way where the session alone did not bind them; never the settings page.
    assert.equal(portal.calls('BindShortcuts').length, mode.binds);
    for (const bind of portal.calls('BindShortcuts')) {
      assert.deepEqual(bind.shortcuts, OFFERED);
      assert.match(bind.session, /^\/org\/freedesktop\/portal\/desktop\/session\/[0-9_]+\/orvel_agent$/);
    }
    assert.equal(portal.records.some((r) => r.opened), false);

    portal.activate('quick-ask');
    await waitFor('the quick window', async () => (await visible(app, 'Ask Qev')).length > 0);
    // A desktop that still holds a replaced session of the same token repeats the press with
    // its time stamp: one press toggles once.
    portal.repeat();
    portal.activate('quick-ask');
    await waitFor('the quick window hidden', async () => (await visible(app, 'Ask Qev')).length === 0);
    // An id the app never bound does nothing.
    portal.activate('quit');

    const frames = () => linkFrames(brain);
    await helloSent(brain);
    await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'Tidying the desktop' } });
    await waitFor('the pill', async () => (await visible(app, 'Orvel Agent pill')).length > 0);
    portal.activate('stop');
    await waitFor('the user stop', async () => (await frames()).some((f) => f.json?.type === 'user_stop'));
    await waitFor('the overlay gone', async () => (await visible(app, 'Orvel Agent pill')).length === 0);

    assert.equal(app.exit, null);
    assert.deepEqual(await stop(app), { code: 0, signal: null });
  });
}

test('Plasma\'s own portal binds both hotkeys in one shortcut group that stays from run to run, opens no settings page, and a key press reaches the app', async (t) => {
  const kde = await kdePortal(t);
  const s = await session(t, { ...WAYLAND, ...kde.env }, { busConfig: kde.config });
  for (const run of [1, 2]) {
    const app = s.start(['--hidden']);
    await waitFor(`run ${run}: the registration lines`, () =>
      app.stderr.includes('quick-ask hotkey Ctrl+Shift+Space works through the desktop portal (Ctrl+Shift+Space)\n') &&
      app.stderr.includes('stop hotkey Ctrl+Shift+Esc works through the desktop portal (Ctrl+Shift+Esc)\n'), 60000);
    // kglobalaccel grabs the key on the display and the portal hands the press to the app.
    await pressKeys('ctrl+shift+space');
    await waitFor(`run ${run}: the quick window`, async () => (await visible(app, 'Ask Qev')).length > 0, 20000);
    assert.equal(app.stderr.includes('hotkey unavailable'), false, app.stderr);
    assert.deepEqual(await stop(app), { code: 0, signal: null });
  }
  const groups = await shortcutGroups(join(s.home, 'config'));
  assert.deepEqual(Object.keys(groups).filter((g) => g !== 'kwin'), ['orvel_agent'], JSON.stringify(groups));
  assert.match(groups.orvel_agent['quick-ask'], /^Ctrl\+Shift\+Space,/);
  assert.match(groups.orvel_agent.stop, /^Ctrl\+Shift\+Esc,/);
  assert.deepEqual(await kde.opened(), []);
});

test('without a portal that binds them, the lines say why and how each hotkey works, and a key grab stands in under XWayland', async (t) => {
  const grabbed = (why) => [
    new RegExp(`^quick-ask hotkey Ctrl\\+Shift\\+Space works as an X11 key grab, which under XWayland fires only while an X11 window has the focus \\(${why}\\)$`, 'm'),
    new RegExp(`^stop hotkey Ctrl\\+Shift\\+Esc works as an X11 key grab, which under XWayland fires only while an X11 window has the focus \\(${why}\\)$`, 'm'),
  ];
  const cases = [
    { name: 'a portal without GlobalShortcuts', args: ['--version=0'], lines: grabbed('no desktop portal here offers global shortcuts \\(.+\\)'), grab: true },
    { name: 'a portal that binds fewer than asked', args: ['--bind=none'], lines: grabbed('the desktop portal did not bind it'), grab: true },
    {
      // The user said no to the desktop: nothing takes the keys behind their back.
      name: 'the user cancels the binding',
      args: ['--bind=cancel'],
      lines: [/^quick-ask hotkey unavailable: the desktop's request to bind it was cancelled$/m,
        /^stop hotkey unavailable: the desktop's request to bind it was cancelled$/m],
      grab: false,
    },
  ];
  for (const c of cases) {
    const s = await session(t, WAYLAND);
    const portal = await startPortal(t, s.env, c.args);
    const app = s.start();
    for (const line of c.lines) await waitFor(`${c.name}: ${line}`, () => line.test(app.stderr), 30000);
    if (c.args[0] !== '--version=0') assert.equal(portal.calls('BindShortcuts').length, 1, c.name);
    if (c.grab) {
      // The main window is an X11 window with the focus: the grab fires.
      await waitFor('the main window', () => findWindowsNamed(app.child.pid, '^Orvel Agent$', { visibleOnly: true }).then((w) => w.length > 0));
      await pressKeys('ctrl+shift+space');
      await waitFor(`${c.name}: the quick window`, async () => (await visible(app, 'Ask Qev')).length > 0);
    }
    assert.deepEqual(await stop(app), { code: 0, signal: null }, c.name);
  }
});
