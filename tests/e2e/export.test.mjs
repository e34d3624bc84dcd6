import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  activate, findWindows, findWindowsNamed, pixel, pressKeys, session, startBrain, stop, waitFor, writeSharingSettings,
} from './harness.mjs';

const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args.map(String), { env: process.env });
const click = async (windowId, x, y) => {
  await xdotool('mousemove', '--sync', '--window', windowId, x, y);
  await xdotool('click', 1);
};

test('"Export as JSON" saves the chat through the save dialog, proposed in the Downloads folder', async (t) => {
  const brain = await startBrain(t);
  const chat = { id: 'c-export', title: 'Weekly plan', messages: [{ role: 'user', text: 'Plan the week' }, { role: 'assistant', text: 'Monday: rest.' }] };
  await brain.control('seed', { chats: [chat] });
  const s = await session(t);
  const downloads = join(s.home, 'Fetched');
  await mkdir(join(s.home, 'config'), { recursive: true });
  await mkdir(downloads, { recursive: true });
  await writeFile(join(s.home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
  await writeSharingSettings(s, brain, { sharing: false });
  const app = s.start();
  const [main] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  const received = async (path) => (await brain.control('received')).filter((r) => r.path === path).length;
  await waitFor('the page', async () => (await received('/api/chats')) > 0, 30000);

  const exportChat = async () => {
    await xdotool('mousemove', '--sync', '--window', main, 120, 327);
    await click(main, 244, 328);
    for (const key of ['Down', 'Down', 'Down', 'Return']) await pressKeys(key);
    // The save dialog proposes the chat's name in the Downloads folder: Return accepts it.
    const [dialog] = await waitFor('the save dialog', () => findWindowsNamed(app.child.pid, '^Save File$', { visibleOnly: true })
      .then((w) => w.length && w), 30000);
    await activate(dialog);
    await pressKeys('Return');
  };

  // A first run starts with the tour over a dimmed page: "Not now" closes it. Then the chat's
  // row in the sidebar, its actions button and the menu's third item, "Export as JSON".
  // Places in the 1320 × 860 main window.
  await activate(main);
  const dimmed = async () => {
    const [r] = (await pixel(main, 1200, 700, join(s.home, 'shot.png'))).split(',').map(Number);
    return r < 200;
  };
  await waitFor('the tour', dimmed, 30000);
  await click(main, 648, 497);
  await waitFor('the tour closed', async () => !(await dimmed()), 30000);
  await exportChat();

  // Whole once it parses (a file may be written in steps).
  const saved = await waitFor('the saved file', async () => {
    const text = await readFile(join(downloads, 'Weekly plan.json'), 'utf8').catch(() => '');
    try { return JSON.parse(text); } catch { return null; }
  }, 30000);
  assert.deepEqual(await readdir(downloads), ['Weekly plan.json']);
  assert.equal(saved.id, chat.id);
  assert.deepEqual(saved.messages.map((m) => m.text ?? m.parts?.[0]?.text), ['Plan the week', 'Monday: rest.']);

  assert.equal(app.exit, null);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
