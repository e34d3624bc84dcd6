// Settings › Desktop through the stand-in for the desktop bridge: the app's own settings
// and the list of brains (add, switch, remove).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, waitFor, sleep, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls, desktopProfiles, scriptDesktop } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });

const HOME = { id: 'home', name: 'Home', token: TOKEN }; // at the brain double's address
const OLD = { id: 'old', name: 'Old box', url: 'http://127.0.0.1:9', token: 'x' };

async function openDesktop(options) {
  const app = await desktopPage(chromium.browser, { profiles: [{ ...HOME, url: brain.api }, OLD], active: 'home', ...options });
  await app.page.goto(`${brain.origin}/#/settings/desktop`);
  await app.page.getByRole('heading', { name: 'Brains' }).waitFor();
  return app;
}

const calls = async (page, name) => (await desktopCalls(page)).filter(([n]) => n === name).map(([, ...args]) => args);

test('app settings: each change shows at once and sends its one key; a failed save keeps the new value', async () => {
  const { context, page, errors } = await openDesktop({ appSettings: { launchAtLogin: false, startHidden: false, notifications: true, quickAskHotkey: 'CommandOrControl+Shift+Space' } });
  try {
    const login = page.getByRole('switch', { name: 'Open at login' });
    await login.click();
    assert.equal(await login.getAttribute('aria-checked'), 'true');
    const hotkey = page.getByLabel('Quick ask shortcut');
    assert.equal(await hotkey.inputValue(), 'CommandOrControl+Shift+Space');
    await hotkey.fill('Alt+Space');
    await hotkey.blur();
    await waitFor('two saves', async () => (await calls(page, 'app.setSettings')).length === 2);
    assert.deepEqual(await calls(page, 'app.setSettings'), [[{ launchAtLogin: true }], [{ quickAskHotkey: 'Alt+Space' }]]);
    // Leaving the field unchanged saves nothing.
    await hotkey.focus();
    await hotkey.blur();

    await scriptDesktop(page, 'app.setSettings', { reject: 'Disk full' });
    const notes = page.getByRole('switch', { name: 'Notifications' });
    await notes.click();
    await page.getByRole('alert').filter({ hasText: "Couldn't save: Disk full" }).waitFor();
    assert.equal(await notes.getAttribute('aria-checked'), 'false');
    assert.equal((await calls(page, 'app.setSettings')).length, 3);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('brains: the one in use is marked; a failed address check saves nothing; "Save and switch" saves and switches', async () => {
  const { context, page, errors } = await openDesktop();
  try {
    const list = page.getByRole('list').filter({ hasText: 'Old box' });
    await list.getByText('In use').waitFor();
    assert.equal(await list.getByRole('button', { name: 'Switch' }).count(), 1);

    await page.getByRole('button', { name: 'Add a brain' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a brain' });
    await dialog.getByLabel('Address').fill(`${brain.api}/`);
    await dialog.getByLabel('Access code').fill('nope');
    await dialog.getByRole('button', { name: 'Save and switch' }).click();
    await dialog.getByText('Wrong access code').waitFor();
    assert.equal((await desktopProfiles(page)).length, 2);
    assert.deepEqual(await calls(page, 'connection.save'), []);

    await dialog.getByLabel('Name').fill('  Studio ');
    await dialog.getByLabel('Access code').fill(` ${TOKEN} `);
    await dialog.getByRole('button', { name: 'Save and switch' }).click();
    // The bridge makes it active and reloads the page.
    await page.getByRole('listitem').filter({ hasText: 'Studio' }).getByText('In use').waitFor();
    const saved = (await desktopProfiles(page)).find((p) => p.name === 'Studio');
    assert.deepEqual({ ...saved, id: undefined }, { id: undefined, name: 'Studio', url: brain.api, token: TOKEN });
    assert.deepEqual(await calls(page, 'connection.use'), [[saved.id]]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('brains: "Save only" adds without switching, its name from the address; remove asks first', async () => {
  const { context, page, errors } = await openDesktop();
  try {
    await page.getByRole('button', { name: 'Add a brain' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a brain' });
    await dialog.getByLabel('Address').fill(brain.api);
    await dialog.getByLabel('Access code').fill(TOKEN);
    await dialog.getByRole('button', { name: 'Save only' }).click();
    await waitFor('closed', async () => (await dialog.count()) === 0);
    const host = new URL(brain.api).host;
    const list = page.getByRole('list').filter({ hasText: 'Old box' });
    await list.getByText(host, { exact: true }).waitFor();
    assert.deepEqual(await calls(page, 'connection.use'), []);

    await list.getByRole('button', { name: 'Remove Old box' }).click();
    const ask = page.getByRole('dialog', { name: 'Remove Old box?' });
    await ask.getByText('Its address and access code are forgotten on this computer.').waitFor();
    await ask.getByRole('button', { name: 'Remove' }).click();
    await waitFor('removed', async () => (await page.getByText('Old box').count()) === 0);
    assert.deepEqual(await calls(page, 'connection.remove'), [['old']]);
    assert.deepEqual((await desktopProfiles(page)).map((p) => p.name), ['Home', host]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('brains: "Add a brain" closed while the address is checked saves nothing and stays on this brain', async () => {
  const { context, page, errors } = await openDesktop();
  try {
    await scriptDesktop(page, 'connection.test', { value: { ok: true, url: brain.api }, delay: 1500 });
    await page.getByRole('button', { name: 'Add a brain' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a brain' });
    await dialog.getByLabel('Address').fill(brain.api);
    await dialog.getByLabel('Access code').fill(TOKEN);
    await dialog.getByRole('button', { name: 'Save and switch' }).click();
    await waitFor('the check', async () => (await calls(page, 'connection.test')).length === 1);
    await page.keyboard.press('Escape');
    await waitFor('closed', async () => (await dialog.count()) === 0);
    await sleep(2500);
    assert.deepEqual(await calls(page, 'connection.save'), []);
    assert.deepEqual(await calls(page, 'connection.use'), []);
    assert.equal((await desktopProfiles(page)).length, 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
