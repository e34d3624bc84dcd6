import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  activate, activeWindow, clickAllow, findWindows, findWindowsNamed, helloSent, linkFrames, pressKeys, session,
  sleep, startBrain, stop, typeText, waitFor, writeSharingSettings,
} from './harness.mjs';

const TITLE = '^Qev wants to use this computer for a task$';

test('the consent dialog appears without the focus: keys typed elsewhere never answer it, a click on Allow does', async (t) => {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { askFirst: true });
  const app = s.start(); // the main window stands for the window the user is typing in
  const [main] = await waitFor('the main window', () => findWindows(app.child.pid, { visibleOnly: true }).then((w) => w.length && w));
  const frames = () => linkFrames(brain);
  await helloSent(brain);
  await activate(main);

  let answered = null;
  const ask = (req) => brain.control('link/ask', { question: { req, kind: 'agent', detail: 'Tidy the desktop' } })
    .then((r) => {
      answered = r.answer;
      return r;
    });
  const dialogShown = () => waitFor('the consent dialog', async () => {
    const found = await findWindowsNamed(app.child.pid, TITLE, { visibleOnly: true });
    return found.length ? found[0] : null;
  });

  const asked = ask('typed-over');
  const dialog = await dialogShown();
  await sleep(500); // a window manager would have moved the focus by now
  assert.equal(await activeWindow(), main, 'the dialog took the focus');
  await pressKeys('Return');
  await typeText(' \n');
  await pressKeys('KP_Enter');
  await sleep(1000);
  assert.equal(answered, null, 'keys meant for another window answered the dialog');
  assert.deepEqual(await findWindowsNamed(app.child.pid, TITLE, { visibleOnly: true }), [dialog]);

  await clickAllow(dialog);
  assert.deepEqual((await asked).answer, { allowed: true, req: 'typed-over', type: 'answer' });
  await waitFor('the dialog closed', async () => (await findWindowsNamed(app.child.pid, TITLE, { visibleOnly: true })).length === 0);

  // Moving to the dialog and pressing Enter does not grant either: there is no default response.
  const second = ask('enter-on-dialog');
  const again = await dialogShown();
  await activate(again);
  await sleep(300);
  await pressKeys('Return');
  assert.deepEqual((await second).answer, { allowed: false, req: 'enter-on-dialog', type: 'answer' });

  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
