// Hotkeys in a Wayland session through a stand-in for the desktop portal's GlobalShortcuts on
// the test's session bus. GTK stays on the X display (GDK_BACKEND=x11), as under XWayland.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  findWindowsNamed, helloSent, linkFrames, session, startBrain, stop, waitFor, writeSharingSettings,
} from './harness.mjs';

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
  await waitFor('the portal on the bus', () => portal.records.some((r) => r.ready));
  return portal;
}

const visible = (app, name) => findWindowsNamed(app.child.pid, `^${name}$`, { visibleOnly: true });

test('the portal binds both hotkeys with their triggers, and its Activated opens the quick window and stops the brain', async (t) => {
  const brain = await startBrain(t);
  const s = await session(t, WAYLAND);
  await writeSharingSettings(s, brain, { askFirst: false });
  const portal = await startPortal(t, s.env);
  const app = s.start(['--hidden']);

  const [bind] = await waitFor('the shortcuts bound', () => portal.calls('BindShortcuts').length && portal.calls('BindShortcuts'), 30000);
  assert.deepEqual(bind.shortcuts, [
    { id: 'quick-ask', description: 'Ask Qev', preferred_trigger: 'CTRL+SHIFT+space' },
    { id: 'stop', description: 'Stop everything on this computer', preferred_trigger: 'CTRL+SHIFT+Escape' },
  ]);
  assert.equal(portal.calls('CreateSession').length, 1);
  // The session is the one the portal created for this client.
  assert.match(bind.session, /^\/org\/freedesktop\/portal\/desktop\/session\/[0-9_]+\/orvel[0-9a-f]{16}_\d+$/);
  await waitFor('the registration lines', () =>
    app.stderr.includes('quick-ask hotkey Ctrl+Shift+Space works through the desktop portal (Press CTRL+SHIFT+space)\n') &&
    app.stderr.includes('stop hotkey Ctrl+Shift+Esc works through the desktop portal (Press CTRL+SHIFT+Escape)\n'));
  assert.equal(app.stderr.includes('hotkey unavailable'), false, app.stderr);
  assert.equal(app.stderr.includes('X11 key grab'), false, app.stderr);

  portal.activate('quick-ask');
  await waitFor('the quick window', async () => (await visible(app, 'Ask Qev')).length > 0);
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

test('without a portal that binds them, the lines say why and how each hotkey works', async (t) => {
  const cases = [
    {
      name: 'a portal without GlobalShortcuts: X11 key grabs, as XWayland offers them',
      args: ['--version=0'],
      lines: [/^quick-ask hotkey Ctrl\+Shift\+Space works as an X11 key grab, which under XWayland fires only while an X11 window has the focus \(no desktop portal here offers global shortcuts \(.+\)\)$/m,
        /^stop hotkey Ctrl\+Shift\+Esc works as an X11 key grab, which under XWayland/m],
    },
    {
      name: 'the user cancels the binding',
      args: ['--bind=cancel'],
      lines: [/^quick-ask hotkey unavailable: the desktop's request to bind it was cancelled$/m,
        /^stop hotkey unavailable: the desktop's request to bind it was cancelled$/m],
    },
  ];
  for (const c of cases) {
    const s = await session(t, WAYLAND);
    const portal = await startPortal(t, s.env, c.args);
    const app = s.start(['--hidden']);
    for (const line of c.lines) await waitFor(`${c.name}: ${line}`, () => line.test(app.stderr));
    if (c.args[0] === '--bind=cancel') assert.equal(portal.calls('BindShortcuts').length, 1);
    assert.deepEqual(await stop(app), { code: 0, signal: null }, c.name);
  }
});
