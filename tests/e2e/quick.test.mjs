import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  startBus, makeHome, envFor, launch, stop, waitFor, findWindows, findWindowsNamed, pressKeys, typeText, startBrain, sleep,
  session, geometry, mouseDrag, pixel, activeWindow, setUp,
} from './harness.mjs';

// The quick page has painted its status dot (#6B6259; with no compositor the card fills the
// window, whose own colour is the card's) and its window has the keyboard: typing now reaches
// the field. A fixed pause is too short on a loaded machine.
async function quickReady(win, shotPath) {
  await waitFor('the quick page', async () => (await pixel(win, 26, 46, shotPath)) === '107,98,89', 30000, 300);
  await waitFor('the quick window focused', async () => (await activeWindow()) === String(win), 10000, 200);
}

test('a quick question opens its chat in the main window, the id cut to letters and digits', async (t) => {
  const brain = await startBrain(t);
  await brain.control('chat-ids', { ids: ['ab.c/1 2-x'] });
  const home = await makeHome();
  const bus = await startBus(envFor(home.home, { address: '' }));
  t.after(async () => {
    await bus.stop();
    await home.cleanup();
  });
  await mkdir(home.dataDir, { recursive: true });
  await writeFile(join(home.dataDir, 'settings.json'), JSON.stringify({
    profiles: [{ id: 'b1', name: 'Test brain', url: brain.origin, token: brain.token }],
    activeProfile: 'b1',
  }));
  const app = launch(envFor(home.home, bus), ['--hidden']);
  t.after(() => { if (!app.exit) app.child.kill('SIGKILL'); });
  await waitFor('the hidden main window', async () => (await findWindows(app.child.pid)).length > 0);
  await sleep(1000);

  await pressKeys('ctrl+shift+space');
  const [quick] = await waitFor('the quick window', async () => {
    const w = await findWindowsNamed(app.child.pid, '^Ask Qev$', { visibleOnly: true });
    return w.length && w;
  });
  await quickReady(quick, join(home.home, 'quick.png'));
  await typeText('What is the weather');
  await pressKeys('Return');
  await waitFor('the answer', async () => {
    const chats = await brain.control('chats');
    return chats.length === 1 && chats[0].messages.length === 1 && chats[0].messages[0].stream === 'ended';
  });
  const [chat] = await brain.control('chats');
  assert.equal(chat.title, 'What is the weather');

  // Tab from the field reaches "Open in Orvel Agent".
  await pressKeys('Tab');
  await pressKeys('Return');
  await waitFor('the main window shown', async () => (await findWindows(app.child.pid, { visibleOnly: true })).length > 0);
  await waitFor('the quick window hidden', async () => (await findWindowsNamed(app.child.pid, '^Ask Qev$', { visibleOnly: true })).length === 0);
  // The main page's chat route asks the brain for that chat.
  await waitFor('the chat route', async () => {
    const received = await brain.control('received');
    return received.some((r) => r.method === 'GET' && r.path === '/api/chats/abc12x');
  });
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});

test('the quick window moves when dragged by its form row, not by its field, and stays open', async (t) => {
  const s = await session(t);
  const app = s.start(['--hidden']);
  await setUp(s); // its hotkeys are registered by then
  await pressKeys('ctrl+shift+space');
  const [quick] = await waitFor('the quick window', async () => {
    const w = await findWindowsNamed(app.child.pid, '^Ask Qev$', { visibleOnly: true });
    return w.length && w;
  });
  await quickReady(quick, join(s.home, 'quick.png'));
  // openbox composites nothing: the card fills the window, with no black around it.
  assert.equal(await pixel(quick, 3, 3, join(s.home, 'corner.png')), '255,252,247');
  const start = await geometry(quick);

  // Presses on the row beside the status dot (the card sits 8 px inside the window, the
  // row is 74 px high), then on the field, each dragged 150 px right and 100 px down.
  const drag = (x, y) => mouseDrag(quick, x, y, 150, 100);
  await drag(18, 45);
  const moved = await waitFor('the window moved', async () => {
    const g = await geometry(quick);
    return g.x === start.x + 150 && g.y === start.y + 100 && g;
  });
  await sleep(500); // longer than a focus loss takes to hide the window
  assert.equal((await findWindowsNamed(app.child.pid, '^Ask Qev$', { visibleOnly: true })).length, 1, 'the move hid it');

  await drag(300, 45);
  await sleep(500);
  assert.deepEqual(await geometry(quick), moved);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
