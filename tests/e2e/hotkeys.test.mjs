import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBus, makeHome, envFor, launch, stop, waitFor, findWindows, findWindowsNamed, geometry, pressKeys, activate, sleep,
  session,
} from './harness.mjs';

async function started(t, args = []) {
  const home = await makeHome();
  const bus = await startBus(envFor(home.home, { address: '' }));
  const app = launch(envFor(home.home, bus), args);
  t.after(async () => {
    if (!app.exit) app.child.kill('SIGKILL');
    await bus.stop();
    await home.cleanup();
  });
  const [main] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  await sleep(1000); // the hotkeys are registered right after the window is built
  return { app, main };
}

const quickVisible = (app) => findWindowsNamed(app.child.pid, '^Ask Qev$', { visibleOnly: true });

test('the quick-ask hotkey toggles the quick window once per press, placed on the screen', async (t) => {
  const { app, main } = await started(t);
  await pressKeys('ctrl+shift+space');
  const [quick] = await waitFor('the quick window', async () => {
    const w = await quickVisible(app);
    return w.length && w;
  });
  // 640 x 92, centred, a fifth of the way down the 1600 x 1000 screen.
  assert.deepEqual(await geometry(quick), { x: 480, y: 200, width: 640, height: 92 });

  await pressKeys('ctrl+shift+space');
  await waitFor('the quick window hidden', async () => (await quickVisible(app)).length === 0);
  await pressKeys('ctrl+shift+space');
  await waitFor('the quick window shown again', async () => (await quickVisible(app)).length > 0);

  // Clicking elsewhere (another window taking the focus) hides it.
  await activate(main);
  await waitFor('the quick window hidden on focus loss', async () => (await quickVisible(app)).length === 0);
  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});

test('the stop hotkey is taken and leaves the windows alone', async (t) => {
  const { app } = await started(t);
  await pressKeys('ctrl+shift+Escape');
  await sleep(500);
  assert.equal((await quickVisible(app)).length, 0);
  assert.equal(app.exit, null);
  assert.equal(app.stderr.includes('hotkey unavailable'), false, app.stderr);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});

test('hotkeys another application holds: one line of ours says so for each, and keybinder adds none of its own', async (t) => {
  // Another copy of the app, on a bus and home of its own, holds both keys on the display.
  const first = await session(t);
  const holder = first.start(['--hidden']);
  await waitFor('the keys held', () => holder.stderr.includes('stop hotkey Ctrl+Shift+Esc works as an X11 key grab\n'));

  const second = await session(t);
  const app = second.start(['--hidden']);
  await waitFor('the lines', () => app.stderr.includes('stop hotkey unavailable: the key combination is taken by another application\n'));
  assert.match(app.stderr, /^quick-ask hotkey unavailable: the key combination is taken by another application$/m);
  assert.doesNotMatch(app.stderr, /Binding '.*' failed/);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
  assert.deepEqual(await stop(holder), { code: 0, signal: null });
});
