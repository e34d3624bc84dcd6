// The live view of a computer against the brain double's live socket: connecting, presets,
// remote control input, control answers and close codes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, sleep, NOW, TOKEN } from './helpers.mjs';
import { LAB } from './computer-fixtures.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);


const connections = async () => (await brain.control('live/connections')).connections;
// Input messages of the latest connection; pointer moves left out unless asked for.
const inputs = async ({ moves = false } = {}) => {
  const conn = (await connections()).at(-1);
  return conn.frames.filter((f) => f.json?.type === 'input' && (moves || f.json.op !== 'move')).map((f) => f.json);
};
const state = () => app.page.getByTestId('live-state').textContent();
// Typed text goes out once no key has come for 60 ms; on a busy machine the keys of one
// word can come further apart than that. The pieces are joined, in their order.
const joinTyped = (list) =>
  list.reduce((out, m) => {
    const last = out.at(-1);
    if (m.op === 'type' && last?.op === 'type') out[out.length - 1] = { ...last, text: last.text + m.text };
    else out.push(m);
    return out;
  }, []);

async function openLab(computer = LAB) {
  await brain.control('seed', { computers: [computer] });
  await app.page.goto(`${brain.origin}/#/computers/${computer.id}`);
  await waitFor('live', async () => (await state()).startsWith('Live'));
}

test('live view: connects with the preset, shows pictures, and a new preset reaches the brain and the next connection', async () => {
  await openLab();
  const [first] = await connections();
  assert.equal(first.computer, 'lab');
  assert.deepEqual({ ...first.params }, { fps: '4', quality: '60', max: '1280', token: TOKEN });
  // The double sends 320 × 200 pictures; once a second has passed the rate shows.
  await waitFor('frame rate', async () => /^Live · \d+ fps · 320×200$/.test(await state()), 20000);
  assert.equal(await app.page.getByTestId('live-overlay').count(), 0);

  await app.page.getByLabel('Picture quality').selectOption({ label: 'Smooth · 8 fps' });
  await waitFor('settings sent', async () => {
    const conn = (await connections())[0];
    return conn.frames.some((f) => f.json?.type === 'settings');
  });
  const settings = (await connections())[0].frames.filter((f) => f.json?.type === 'settings').map((f) => f.json);
  assert.deepEqual(settings, [{ type: 'settings', fps: 8, quality: 50, max: 1280 }]);
  assert.equal(await app.page.evaluate(() => localStorage.getItem('orvel.live.preset')), '"smooth"');

  await app.page.reload();
  await waitFor('second connection', async () => (await connections()).filter((c) => !c.close).length === 1 && (await connections()).length === 2);
  assert.equal((await connections())[1].params.fps, '8');
  assert.deepEqual(app.errors, []);
});

test('live view: Pause closes the socket, Resume opens a new one; an offline computer is not connected', async () => {
  await openLab();
  await app.page.getByRole('button', { name: 'Pause' }).click();
  await waitFor('closed', async () => (await connections())[0].close !== null);
  assert.equal(await state(), 'Paused');
  await app.page.getByRole('button', { name: 'Resume' }).click();
  await waitFor('reopened', async () => (await connections()).length === 2);

  await brain.control('seed', { computers: [{ ...LAB, online: false }] });
  await waitFor('offline', async () => (await state()) === 'Lab is offline');
  await waitFor('closed again', async () => (await connections())[1].close !== null);
  await sleep(1200);
  assert.equal((await connections()).length, 2);
});

async function takeControl() {
  await app.page.getByRole('button', { name: 'Control', exact: true }).click();
  await app.page.getByText('Click the screen to send keys and clicks.').or(app.page.getByText('Keys go to Lab.', { exact: false })).waitFor();
}

// The screen's centre, and a point in it by fractions of the drawn picture.
async function screenPoint(fx = 0.5, fy = 0.5) {
  const box = await app.page.getByTestId('live-screen').boundingBox();
  // Pictures are 1280:800; the screen box letterboxes them.
  const scale = Math.min(box.width / 320, box.height / 200);
  const w = 320 * scale;
  const h = 200 * scale;
  return { x: box.x + (box.width - w) / 2 + fx * w, y: box.y + (box.height - h) / 2 + fy * h };
}

test('remote control: a centre click, typed text before Return, and counted quick clicks', async () => {
  await openLab();
  await takeControl();
  const centre = await screenPoint();
  await app.page.mouse.click(centre.x, centre.y);
  await app.page.getByText("You're controlling Lab").waitFor();
  await app.page.getByText('Keys go to Lab. Press Esc twice to release the keyboard.').waitFor();
  await app.page.keyboard.type('ab');
  await app.page.keyboard.press('Enter');
  await app.page.keyboard.press('Control+c');
  const spot = await screenPoint(0.25, 0.75);
  for (let i = 0; i < 3; i += 1) await app.page.mouse.click(spot.x, spot.y);
  await waitFor('inputs', async () => joinTyped(await inputs()).length >= 7);
  const got = joinTyped(await inputs()).map(({ op, x, y, count, button, text, key, modifiers }) => ({ op, x, y, count, button, text, key, modifiers }));
  assert.deepEqual(
    got.map((m) => JSON.parse(JSON.stringify(m))),
    [
      { op: 'click', x: 0.5, y: 0.5, count: 1, button: 'left', modifiers: [] },
      { op: 'type', text: 'ab' },
      { op: 'key', key: 'return', modifiers: [] },
      { op: 'key', key: 'c', modifiers: ['ctrl'] },
      { op: 'click', x: 0.25, y: 0.75, count: 1, button: 'left', modifiers: [] },
      { op: 'click', x: 0.25, y: 0.75, count: 2, button: 'left', modifiers: [] },
      { op: 'click', x: 0.25, y: 0.75, count: 3, button: 'left', modifiers: [] },
    ],
  );
  // The screen keeps its keys: the page's own shortcuts do not see them.
  assert.equal(await app.page.getByTestId('live-screen').getAttribute('data-capture-keys'), '');

  // A drag past 5 px, a wheel burst, then Esc twice gives the keyboard back.
  const from = await screenPoint(0.1, 0.1);
  await app.page.mouse.move(from.x, from.y);
  await app.page.mouse.down();
  await app.page.mouse.move(from.x + 40, from.y + 30, { steps: 4 });
  await app.page.mouse.up();
  await app.page.mouse.wheel(0, 300);
  await app.page.keyboard.press('Escape');
  await app.page.keyboard.press('Escape');
  await app.page.getByText('Click the screen to send keys and clicks.').waitFor();
  await waitFor('more inputs', async () => (await inputs()).some((m) => m.op === 'scroll'));
  const later = joinTyped(await inputs()).slice(7);
  assert.equal(later[0].op, 'drag');
  assert.deepEqual(later[0].from, [0.1, 0.1]);
  // The scroll goes out once the burst's 90 ms are over, so it may follow the first Escape.
  const rest = later.slice(1).map((m) => `${m.op} ${m.direction ?? m.key}${m.amount ? ` ${m.amount}` : ''}`);
  assert.deepEqual(rest.sort(), ['key escape', 'scroll down 3']);

  await app.page.getByRole('button', { name: 'Stop control' }).click();
  await app.page.getByText('View only. Turn on Control to use it with your mouse and keyboard.').waitFor();
  assert.deepEqual(app.errors, []);
});

test('remote control: back and forward buttons, letters by what they type, nothing held back sent after Stop control', async () => {
  await openLab();
  await takeControl();
  const centre = await screenPoint();
  await app.page.mouse.click(centre.x, centre.y);
  await app.page.getByText('Keys go to Lab. Press Esc twice to release the keyboard.').waitFor();
  // The mouse's back and forward buttons (3 and 4) act on nothing; a right click does. (As
  // page events: the real back button would also take the page back.)
  const screen = app.page.getByTestId('live-screen');
  for (const button of [3, 4]) {
    for (const type of ['pointerdown', 'pointerup']) {
      await screen.dispatchEvent(type, { button, pointerType: 'mouse', clientX: centre.x, clientY: centre.y, bubbles: true });
    }
  }
  await app.page.mouse.click(centre.x, centre.y, { button: 'right' });
  // AZERTY: the key in QWERTY's W place types "z"; its "1" key types "&".
  await screen.dispatchEvent('keydown', { key: 'z', code: 'KeyW', ctrlKey: true, bubbles: true });
  await screen.dispatchEvent('keydown', { key: '&', code: 'Digit1', ctrlKey: true, bubbles: true });
  await waitFor('inputs', async () => (await inputs()).length >= 4);
  assert.deepEqual(
    (await inputs()).map(({ op, button, key, modifiers }) => JSON.parse(JSON.stringify({ op, button, key, modifiers }))),
    [
      { op: 'click', button: 'left', modifiers: [] },
      { op: 'click', button: 'right', modifiers: [] },
      { op: 'key', key: 'z', modifiers: ['ctrl'] },
      { op: 'key', key: '1', modifiers: ['ctrl'] },
    ],
  );

  // Two moves (the second at least is held back for its 120 ms) and a scroll gathered for its
  // 90 ms, then Stop control at once: when every timer set by then has run, neither went out.
  await app.page.evaluate(
    ({ a, b }) => new Promise((done) => {
      const el = document.querySelector('[data-testid="live-screen"]');
      const move = (p) => el.dispatchEvent(new PointerEvent('pointermove', { clientX: p.x, clientY: p.y, pointerType: 'mouse', bubbles: true }));
      move(a);
      move(b);
      el.dispatchEvent(new WheelEvent('wheel', { clientX: b.x, clientY: b.y, deltaY: 300, bubbles: true, cancelable: true }));
      [...document.querySelectorAll('button')].find((x) => x.textContent === 'Stop control').click();
      setTimeout(done, 200);
    }),
    { a: await screenPoint(0.3, 0.3), b: await screenPoint(0.6, 0.6) },
  );
  await app.page.getByText('View only. Turn on Control to use it with your mouse and keyboard.').waitFor();
  // Control again and a click: it comes after whatever was sent before.
  await takeControl();
  await app.page.mouse.click(centre.x, centre.y, { button: 'middle' });
  await waitFor('the middle click', async () => (await inputs()).some((m) => m.button === 'middle'));
  const all = await inputs({ moves: true });
  const upTo = all.slice(0, all.findIndex((m) => m.button === 'middle'));
  assert.deepEqual(upTo.filter((m) => m.op === 'scroll' || (m.op === 'move' && m.x > 0.55)), []);
  assert.deepEqual(app.errors, []);
});

test('live view: full screen takes the toolbar along, so control can be stopped and full screen left there', async () => {
  await openLab();
  await takeControl();
  await app.page.getByRole('button', { name: 'Full screen' }).click();
  await waitFor('full screen', () => app.page.evaluate(() => document.fullscreenElement !== null));
  const full = app.page.locator(':fullscreen');
  await full.getByTestId('live-state').waitFor();
  await full.getByText("You're controlling Lab").or(full.getByText('Waiting for Lab to allow control')).waitFor();
  assert.equal(await app.page.getByTestId('live-state').count(), 1, 'one toolbar');
  await full.getByRole('button', { name: 'Stop control' }).click();
  await full.getByRole('button', { name: 'Control', exact: true }).waitFor();
  await full.getByRole('button', { name: 'Exit full screen' }).click();
  await waitFor('left full screen', () => app.page.evaluate(() => document.fullscreenElement === null));
  await app.page.getByRole('banner').or(app.page.locator('header')).getByRole('button', { name: 'Full screen' }).first().waitFor();
  assert.deepEqual(app.errors, []);
});

test('control refused on the computer, and denied by its person', async () => {
  await openLab({ ...LAB, allow_control: false });
  await app.page.getByText('View only. Remote control is off for this computer.').waitFor();
  await app.page.getByRole('button', { name: 'Control', exact: true }).click();
  await app.page.getByText('Remote control is off for this computer. Turn it on in its settings.').waitFor();
  assert.equal(await app.page.getByRole('button', { name: 'Stop control' }).count(), 0);

  await brain.control('live/control', { answer: 'deny', detail: 'Ana said no' });
  await brain.control('seed', { computers: [LAB] });
  await app.page.getByText('View only. Turn on Control to use it with your mouse and keyboard.').waitFor();
  await takeControl();
  const centre = await screenPoint();
  await app.page.mouse.click(centre.x, centre.y);
  await app.page.getByText('Ana said no').waitFor();
  await app.page.getByRole('button', { name: 'Control', exact: true }).waitFor();

  // Asking: the bar says whose answer it waits for.
  await brain.control('live/control', { answer: 'ask' });
  await app.page.reload();
  await waitFor('live', async () => (await state()).startsWith('Live'));
  await takeControl();
  await app.page.mouse.click(centre.x, centre.y);
  await app.page.getByText('Waiting for Lab to allow control').waitFor();
  assert.deepEqual(app.errors, []);
});

test('a removed computer (4404) stays closed; an ordinary close reconnects after a second', async () => {
  await openLab();
  await brain.control('live/close', { code: 1001, reason: 'restart' });
  await waitFor('connecting', async () => (await state()) === 'Connecting…');
  await waitFor('reconnected', async () => (await connections()).length === 2, 20000);
  await waitFor('live again', async () => (await state()).startsWith('Live'));

  await brain.control('live/close', { code: 4404, reason: 'gone' });
  await waitFor('removed', async () => (await state()) === 'This computer was removed');
  await sleep(2500);
  assert.equal((await connections()).length, 2);
  // Shown over the last picture as a strip.
  await app.page.getByRole('alert').filter({ hasText: 'This computer was removed' }).waitFor();

  // A refused access code ends the same way.
  await app.page.reload();
  await waitFor('third', async () => (await connections()).length === 3);
  await brain.control('live/close', { code: 4401, reason: 'stale' });
  await waitFor('not signed in', async () => (await state()) === 'Not signed in');
  await sleep(1500);
  assert.equal((await connections()).length, 3);
});
