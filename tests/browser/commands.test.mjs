// The shell's overlays in a browser signed in to the brain double: the command palette,
// the "g" jumps, the announce dialog and the first-run tour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, NOW, TOKEN } from './helpers.mjs';
import { installDesktopStub } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const hash = () => new URL(page().url()).hash;
const toast = (text) => page().getByRole('status').filter({ hasText: text });
const alert = (text) => page().getByRole('alert').filter({ hasText: text });

async function open(path = '/') {
  await page().goto(`${brain.origin}/#${path}`);
  await page().getByText('Connected', { exact: true }).waitFor();
}

const palette = () => page().getByRole('dialog', { name: 'Command palette' });
const groupRows = (name) =>
  palette().getByRole('group', { name, exact: true }).getByRole('option').allInnerTexts();

test('Ctrl+K: "note" lists Notes first, then the actions holding it, then the chats found; Enter goes there', async () => {
  await brain.control('seed', {
    chats: [
      { id: 'c1', title: 'Meeting notes', updated: NOW - 60 },
      { id: 'c2', title: 'Groceries', updated: NOW - 30, preview: 'a note about milk' },
      { id: 'c3', title: 'Weather', updated: NOW - 10 },
    ],
  });
  await open('/voice');
  await page().keyboard.press('Control+k');
  const input = palette().getByRole('combobox');
  await input.waitFor();
  assert.equal(await input.evaluate((el) => el === document.activeElement), true);
  // Without a query: the actions, the places, and the four latest chats.
  await waitFor('the latest chats', async () => (await groupRows('Chats')).length === 3);

  await input.fill('  NOTE');
  await waitFor('the chats holding "note"', async () => (await groupRows('Chats')).length === 2);
  const results = (await groupRows('Results')).map((t) => t.split('\n')[0]);
  assert.deepEqual(results.slice(0, 4), ['Notes', "Open today's note", 'Search notes', 'New note']);
  assert.ok(results.includes('Settings: Memory')); // through its keywords
  assert.equal(await palette().getByRole('option', { selected: true }).innerText(), 'Notes');
  const searched = (await brain.received()).filter((r) => r.path.startsWith('/api/chats?'));
  assert.equal(searched.at(-1).path, '/api/chats?q=note');

  // Down and Up stop at the ends.
  await page().keyboard.press('ArrowUp');
  await page().keyboard.press('ArrowDown');
  assert.equal(await palette().getByRole('option', { selected: true }).innerText(), "Open today's note");
  await page().keyboard.press('ArrowUp');
  await page().keyboard.press('Enter');
  await waitFor('Notes', async () => hash() === '#/notes');
  assert.equal(await palette().count(), 0);

  // Nothing found; Escape closes.
  await page().keyboard.press('Control+k');
  await palette().getByRole('combobox').fill('zzqx');
  await palette().getByText('Nothing matches “zzqx”.').waitFor();
  await page().keyboard.press('Escape');
  await waitFor('closed', async () => (await palette().count()) === 0);
  assert.deepEqual(app.errors, []);
});

test('"g" then "m" opens Computers; "g" then "x" goes nowhere; typing in a field is left alone; "?" shows the sheet', async () => {
  await open('/');
  await page().keyboard.press('g');
  await page().keyboard.press('m');
  await waitFor('Computers', async () => hash() === '#/computers');

  await page().keyboard.press('g');
  await page().keyboard.press('x');
  await page().keyboard.press('v');
  await page().waitForTimeout(200);
  assert.equal(hash(), '#/computers');

  await page().keyboard.press('Shift+?');
  const sheet = page().getByRole('dialog', { name: 'Keyboard shortcuts' });
  await sheet.waitFor();
  assert.ok((await sheet.innerText()).includes('Computers'));
  // Single keys wait while a dialog is open.
  await page().keyboard.press('n');
  await page().waitForTimeout(200);
  assert.equal(hash(), '#/computers');
  await page().keyboard.press('Escape');
  await waitFor('sheet closed', async () => (await sheet.count()) === 0);

  await open('/');
  const box = page().getByRole('main').getByRole('textbox').first();
  await box.click();
  await page().keyboard.type('gm');
  await page().waitForTimeout(200);
  assert.equal(hash(), '#/');
  await page().keyboard.press('Control+,');
  await waitFor('Settings', async () => hash() === '#/settings/general');
  assert.deepEqual(app.errors, []);
});

// One overlay at a time: the newest replaces the one open, lies on top and takes the keys.
test('one overlay at a time: Ctrl+K over the shortcut sheet or the announce dialog replaces it; Ctrl+, closes the palette', async () => {
  const dialogs = () => page().getByRole('dialog').count();
  // The palette is what the user sees and types into.
  const paletteOnTop = () =>
    palette().evaluate((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(20, r.height / 2));
      return el.contains(hit) && el.contains(document.activeElement);
    });
  for (const [path, openIt, name] of [
    ['/', () => page().keyboard.press('Shift+?'), 'Keyboard shortcuts'],
    ['/voice', () => page().getByRole('button', { name: 'Announce' }).click(), 'Announce'],
  ]) {
    await open(path);
    await openIt();
    await page().getByRole('dialog', { name }).waitFor();
    await page().keyboard.press('Control+k');
    await palette().waitFor();
    assert.equal(await dialogs(), 1, name);
    assert.ok(await paletteOnTop(), name);
    await page().keyboard.type('voice');
    assert.equal(await palette().getByRole('combobox').inputValue(), 'voice');
    await page().keyboard.press('Escape');
    await waitFor('nothing open', async () => (await dialogs()) === 0);
  }

  await page().keyboard.press('Control+k');
  await palette().waitFor();
  await page().keyboard.press('Control+,');
  await waitFor('settings', async () => hash() === '#/settings/general');
  await waitFor('the palette closed', async () => (await dialogs()) === 0);
  assert.deepEqual(app.errors, []);
});

test('announce: disabled without a device; with one it is said and the dialog closes; 0 devices keeps it open', async () => {
  await open('/voice');
  await page().getByRole('button', { name: 'Announce' }).click();
  const dialog = page().getByRole('dialog', { name: 'Announce' });
  await dialog.getByText('No device is connected right now.').waitFor();
  const box = dialog.getByLabel('What Qev should say');
  await box.fill("Dinner's ready.");
  const send = dialog.getByRole('button', { name: 'Announce' });
  assert.equal(await send.isDisabled(), true);
  assert.equal(await send.getAttribute('title'), 'No device connected');

  await brain.control('device', { name: 'Kitchen', connected: true });
  await waitFor('the device', async () => !(await send.isDisabled()));
  assert.equal(await dialog.getByText('No device is connected right now.').count(), 0);

  // The brain found none after all: the dialog stays with its text.
  await brain.control('fail', { path: '/announce', status: 200, body: { devices: 0 }, times: 1 });
  await box.press('Enter');
  await alert('No device is connected to announce on').waitFor();
  assert.equal(await box.inputValue(), "Dinner's ready.");

  await brain.control('fail', { path: '/announce', status: 503, times: 1 });
  await send.click();
  await alert("Couldn't announce: The brain didn't answer in time").waitFor();

  await dialog.getByLabel('Keep listening for a reply').check();
  await box.press('Enter');
  await toast('Announced on 1 device').waitFor();
  await waitFor('closed', async () => (await dialog.count()) === 0);
  const posted = (await brain.received()).filter((r) => r.path === '/announce' && r.method === 'POST');
  assert.deepEqual(JSON.parse(posted.at(-1).body), { message: "Dinner's ready.", conversation: true });
  assert.deepEqual(app.errors, []);
});

test('the tour shows once by itself, moves on when the user does the step, and is stored when skipped', async () => {
  await open('/voice');
  await page().evaluate(() => localStorage.removeItem('orvel.tour.done'));
  await page().reload();
  const card = (name) => page().getByRole('dialog', { name });
  await card('Meet Qev').waitFor();
  await waitFor('home', async () => hash() === '#/');
  await card('Meet Qev').getByRole('button', { name: 'Show me around' }).click();
  await card('Ask Qev anything').getByText('1 of 7').waitFor();
  await card('Ask Qev anything').getByRole('button', { name: 'Next' }).click();
  await card('Voice').getByText('Open Voice.').waitFor();
  await page().getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Voice' }).click();
  await card('Computers').getByText('3 of 7').waitFor();
  await card('Computers').getByRole('button', { name: 'Back' }).waitFor();
  await card('Computers').getByRole('button', { name: 'Skip the tour' }).click();
  await waitFor('ended', async () => (await card('Computers').count()) === 0);
  assert.equal(await page().evaluate(() => localStorage.getItem('orvel.tour.done')), '1');

  await page().reload();
  await page().getByText('Connected', { exact: true }).waitFor();
  await page().waitForTimeout(1300);
  assert.equal(await card('Meet Qev').count(), 0);

  // Taken again from the palette, from any page: it starts at Home.
  await page().keyboard.press('Control+k');
  await palette().getByRole('combobox').fill('tour');
  await page().keyboard.press('Enter');
  await card('Meet Qev').waitFor();
  await waitFor('home', async () => hash() === '#/');
  // Escape closes a dialog opened over the tour, and only then the tour.
  await page().keyboard.press('Control+k');
  await palette().waitFor();
  await page().keyboard.press('Escape');
  await waitFor('the palette closed', async () => (await palette().count()) === 0);
  assert.equal(await card('Meet Qev').count(), 1);
  await page().keyboard.press('Escape');
  await waitFor('ended', async () => (await card('Meet Qev').count()) === 0);
  assert.deepEqual(app.errors, []);
});

test('on the desktop the tour has the "This computer" step, shown on the Computers page and skipped elsewhere', async () => {
  await installDesktopStub(app.context, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await page().goto(`${brain.origin}/#/`);
  await page().getByText('Connected', { exact: true }).waitFor();
  const card = (name) => page().getByRole('dialog', { name });
  // The tour's code arrives after the page is ready: the event is sent until it listens.
  await waitFor('the tour', async () => {
    await page().evaluate(() => window.dispatchEvent(new Event('orvel:tour-start')));
    return (await card('Meet Qev').count()) > 0;
  });
  await card('Meet Qev').getByRole('button', { name: 'Show me around' }).click();
  await card('Ask Qev anything').getByText('1 of 8').waitFor();
  await card('Ask Qev anything').getByRole('button', { name: 'Next' }).click();
  await card('Voice').getByRole('button', { name: 'Next' }).click();
  await page().getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Computers' }).click();
  await card('This computer').getByText('Open this computer.').waitFor();
  await card('This computer').getByRole('button', { name: 'Back' }).click();
  await card('Computers').getByText('3 of 8').waitFor();

  // Away from the Computers page its target is missing: Next skips it.
  await page().getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Home' }).click();
  await card('Computers').getByRole('button', { name: 'Next' }).click();
  await card('Automations').getByText('5 of 8').waitFor();
  await card('Automations').getByRole('button', { name: 'Skip the tour' }).click();
  assert.equal(await page().evaluate(() => localStorage.getItem('orvel.tour.done')), '1');
  assert.deepEqual(app.errors, []);
});
