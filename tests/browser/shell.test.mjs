// The shell around every view, in a browser signed in to the brain double: routes and
// redirects, the sidebar's chat list with its unread marks and actions, and the event
// stream's reconnects.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, emitDesktop, scriptDesktop } from './desktop-stub.mjs';
import { LAB } from './computer-fixtures.mjs';

const hash = (page) => page.evaluate(() => location.hash);

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
});

const MIDNIGHT = Date.UTC(2026, 5, 10) / 1000;
const DAY = 86400;

const sidebar = () => app.page.getByRole('complementary', { name: 'Sidebar' });

// The chat list as [group, [title, unread]] pairs.
const chatGroups = () =>
  app.page.locator('[data-testid="chat-list"] section').evaluateAll((sections) =>
    sections.map((s) => [
      s.getAttribute('aria-label'),
      [...s.querySelectorAll('li')].map((li) => [li.querySelector('a span').textContent, !!li.querySelector('[aria-label="New answer"]')]),
    ]),
  );

async function open(path = '/') {
  await app.page.goto(`${brain.origin}/#${path}`);
  await app.page.getByText('Connected', { exact: true }).waitFor();
}

test('redirects replace the history entry', async () => {
  await open('/voice');
  for (const [from, to] of [
    ['/chat', '/chat/new'],
    ['/settings', '/settings/general'],
    ['/tasks', '/automations?tab=tasks'],
    ['/schedule', '/automations?tab=scheduled'],
    ['/routines', '/automations?tab=routines'],
    ['/memory', '/settings/memory'],
    ['/usage', '/settings/usage'],
    ['/home', '/settings/connections'],
    ['/apps', '/settings/connections'],
    ['/no/such/place', '/'],
    ['/settings/nonsense', '/settings/general'],
    // Desktop-only places, in a browser.
    ['/settings/desktop', '/settings/general'],
    ['/this-computer', '/computers'],
  ]) {
    await app.page.evaluate((p) => (location.hash = p), from);
    await waitFor(`${from} → ${to}`, async () => (await hash(app.page)) === `#${to}`);
    await app.page.goBack();
    await waitFor(`back from ${to}`, async () => (await hash(app.page)) === '#/voice');
  }
  assert.deepEqual(app.errors, []);
});

test('the chat list: groups by day, unread marks after a later answer, read once opened', async () => {
  await brain.control('seed', {
    chats: [
      { id: 'old', title: 'Old plans', updated: MIDNIGHT - 30 * DAY },
      { id: 'week', title: 'Garden ideas', updated: MIDNIGHT - 3 * DAY },
      { id: 'yday', title: 'Dinner', updated: MIDNIGHT - 600 },
      { id: 'today', title: 'Weather', updated: MIDNIGHT + 3600 },
      { id: 'today2', title: 'Taxes', updated: MIDNIGHT + 7200 },
      { id: 'pin', title: 'Packing list', updated: MIDNIGHT - 90 * DAY, pinned: true },
    ],
  });
  await open('/');
  await sidebar().getByText('Packing list').waitFor();
  assert.deepEqual(await chatGroups(), [
    ['Pinned', [['Packing list', false]]],
    ['Today', [['Taxes', false], ['Weather', false]]],
    ['Yesterday', [['Dinner', false]]],
    ['Previous 7 days', [['Garden ideas', false]]],
    ['Older', [['Old plans', false]]],
  ]);

  // New answers: 2 s later counts, 1 s does not.
  await brain.control('seed', {
    chats: [
      { id: 'today', title: 'Weather', updated: MIDNIGHT + 3602 },
      { id: 'today2', title: 'Taxes', updated: MIDNIGHT + 7201 },
    ],
  });
  await sidebar().getByRole('img', { name: 'New answer' }).waitFor();
  assert.deepEqual(await chatGroups(), [['Today', [['Taxes', false], ['Weather', true]]]]);

  await sidebar().getByRole('link', { name: 'Weather' }).click();
  await app.page.getByRole('heading', { name: 'Weather' }).waitFor();
  await waitFor('the mark gone', async () => (await sidebar().getByRole('img', { name: 'New answer' }).count()) === 0);
  // Still read after leaving the chat, and after a reload.
  await sidebar().getByRole('link', { name: 'Home' }).click();
  await app.page.reload();
  await sidebar().getByText('Weather').waitFor();
  assert.deepEqual(await chatGroups(), [['Today', [['Taxes', false], ['Weather', false]]]]);
  assert.deepEqual(app.errors, []);
});

async function chatMenu(title) {
  const row = sidebar().locator('li', { hasText: title });
  await row.hover();
  await row.getByRole('button', { name: `Actions for ${title}` }).click();
  return app.page.getByRole('menu', { name: 'Chat actions' });
}

const brainChats = async () => (await brain.chats()).map((c) => ({ id: c.id, title: c.title, pinned: c.pinned }));

test('chat actions through the menu: rename, pin, and delete of the open chat', async () => {
  await brain.control('seed', {
    chats: [
      { id: 'a', title: 'Weather', updated: MIDNIGHT + 3600 },
      { id: 'b', title: 'Taxes', updated: MIDNIGHT + 60 },
    ],
  });
  await open('/');
  await sidebar().getByText('Taxes').waitFor();

  await (await chatMenu('Taxes')).getByRole('menuitem', { name: 'Rename' }).click();
  const dialog = app.page.getByRole('dialog', { name: 'Rename chat' });
  await dialog.getByLabel('Chat title').fill('  Tax return 2025  ');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await sidebar().getByText('Tax return 2025').waitFor();
  assert.equal(await dialog.count(), 0);

  await (await chatMenu('Tax return 2025')).getByRole('menuitem', { name: 'Pin to top' }).click();
  await waitFor('pinned', async () => (await chatGroups())[0][0] === 'Pinned');
  assert.deepEqual(await chatGroups(), [
    ['Pinned', [['Tax return 2025', false]]],
    ['Today', [['Weather', false]]],
  ]);
  // The list flips first; the brain follows once the request lands.
  await waitFor('pinned on the brain', async () => (await brainChats()).find((c) => c.id === 'b').pinned);
  assert.deepEqual(await brainChats(), [
    { id: 'a', title: 'Weather', pinned: false },
    { id: 'b', title: 'Tax return 2025', pinned: true },
  ]);
  // The menu now offers the way back.
  const menu = await chatMenu('Tax return 2025');
  await menu.getByRole('menuitem', { name: 'Unpin' }).waitFor();
  await app.page.keyboard.press('Escape');

  // Deleting the open chat: asked first, then home in place of the chat.
  await sidebar().getByRole('link', { name: 'Weather' }).click();
  await app.page.getByRole('heading', { name: 'Weather' }).waitFor();
  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Delete' }).click();
  const ask = app.page.getByRole('dialog', { name: 'Delete this chat?' });
  await ask.getByText('“Weather” and its messages will be gone for good.').waitFor();
  await ask.getByRole('button', { name: 'Cancel' }).click();
  assert.equal((await brainChats()).length, 2);

  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Delete' }).click();
  await app.page.getByRole('dialog', { name: 'Delete this chat?' }).getByRole('button', { name: 'Delete chat' }).click();
  await app.page.getByText('Chat deleted').waitFor();
  await waitFor('home', async () => (await hash(app.page)) === '#/');
  assert.deepEqual(await brainChats(), [{ id: 'b', title: 'Tax return 2025', pinned: true }]);
  assert.equal(await sidebar().getByText('Weather').count(), 0);
  // The deleted chat's entry was replaced: back goes to where the chat was opened from.
  await app.page.goBack();
  await waitFor('back', async () => (await hash(app.page)) === '#/');
  assert.deepEqual(app.errors, []);
});

test('a failed action tells why and leaves the list as the brain has it', async () => {
  await brain.control('seed', { chats: [{ id: 'a', title: 'Weather', updated: MIDNIGHT + 3600 }] });
  await brain.control('fail', { path: '/api/chats/a', method: 'PATCH', status: 503, times: 1 });
  await open('/');
  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Pin to top' }).click();
  await app.page.getByText("Couldn't pin: The brain didn't answer in time").waitFor();
  await waitFor('unpinned again', async () => (await chatGroups())[0][0] === 'Today');
});

test('the stream drops: "Reconnecting", then "Connected" with the lists reloaded', async () => {
  await open('/');
  const footer = sidebar().getByTestId('connection-state');
  await brain.control('events/refuse', { status: 503, times: 1 });
  await brain.control('events/drop', {});
  await footer.getByText('Reconnecting').waitFor();
  // Changed while the client was away: no event reaches it.
  await brain.control('seed', { chats: [{ id: 'n', title: 'Missed while away', updated: MIDNIGHT + 100 }] });
  await footer.getByText('Connected').waitFor({ timeout: 10000 });
  await sidebar().getByText('Missed while away').waitFor();
  const { attempts, connections } = await brain.control('events/connections');
  assert.deepEqual(attempts.map((a) => a.status), [101, 503, 101]);
  // The socket says who this is.
  assert.equal(connections.at(-1).params.client, 'web');
  assert.match(connections.at(-1).params.name, / on Linux$/);
  assert.deepEqual(app.errors, []);
});

test('code and settings modes keep their way back', async () => {
  await brain.control('seed', {
    code: {
      available: true,
      repos: [],
      agents: [
        { id: 'x1', name: 'Fix login', repo: 'orvel', repo_path: '/home/ana/src/orvel', cwd: '/home/ana/src/orvel', state: 'working', started: NOW - 60 },
        { id: 'x2', name: 'Docs', repo: 'orvel', repo_path: '/home/ana/src/orvel', cwd: '/home/ana/src/orvel/.claude/worktrees/docs', state: 'done', started: NOW - 30 },
      ],
    },
  });
  await open('/voice');
  const code = sidebar().getByRole('tab', { name: /Code/ });
  await code.getByRole('img', { name: '1 coding job going' }).waitFor();
  await code.click();
  await sidebar().getByRole('link', { name: /Fix login/ }).waitFor();
  await sidebar().getByText('~/src').waitFor();
  await sidebar().getByRole('link', { name: /Docs/ }).getByLabel('Own worktree').waitFor();
  await sidebar().getByRole('tab', { name: 'Agent' }).click();
  await waitFor('back to voice', async () => (await hash(app.page)) === '#/voice');

  await sidebar().getByRole('button', { name: 'Brain menu' }).click();
  await app.page.getByRole('menuitem', { name: /Settings/ }).click();
  await waitFor('settings', async () => (await hash(app.page)) === '#/settings/general');
  await sidebar().getByRole('link', { name: 'Memory' }).click();
  await sidebar().getByRole('button', { name: 'Back' }).click();
  await waitFor('out of settings', async () => (await hash(app.page)) === '#/voice');
  assert.deepEqual(app.errors, []);
});

test('the alarm banner rings until stopped', async () => {
  await brain.control('seed', { alarms: [{ id: 'al1', time: '07:00', label: 'Wake up' }] });
  await open('/');
  const banner = app.page.getByRole('alert').filter({ hasText: 'Wake up' });
  await banner.getByText('07:00 · Wake up').waitFor();
  await banner.getByRole('button', { name: 'Stop' }).click();
  await waitFor('the banner gone', async () => (await banner.count()) === 0);
  const stops = (await brain.received()).filter((r) => r.path === '/api/alarms/stop');
  assert.deepEqual(stops.map((r) => JSON.parse(r.body)), [{ id: 'al1' }]);
  // An alarm event brings it back.
  await brain.control('seed', { alarms: [{ id: 'al2', time: '07:09', label: 'Wake up' }] });
  await banner.getByRole('button', { name: 'Snooze 9 min' }).click();
  await waitFor('snoozed', async () => (await banner.count()) === 0);
  const snoozes = (await brain.received()).filter((r) => r.path === '/api/alarms/snooze');
  assert.deepEqual(snoozes.map((r) => JSON.parse(r.body)), [{ id: 'al2', minutes: 9 }]);
});

test('presence: one icon per kind, and the list of places with this client marked', async () => {
  await open('/');
  const cid = await app.page.evaluate(() => localStorage.getItem('qev.client-id'));
  assert.ok(cid);
  await brain.control('events/send', {
    event: {
      type: 'presence',
      surfaces: [
        { id: 'srv', kind: 'cloud', name: 'Qev', online: true },
        { id: cid, kind: 'web', name: 'Chrome on Linux', detail: 'this tab', online: true },
        { id: 'k1', kind: 'voice', name: 'Kitchen', online: true, busy: true },
        { id: 'p1', kind: 'mobile', name: 'Phone', online: false },
      ],
      at: NOW,
    },
  });
  const button = sidebar().getByRole('button', { name: 'Where Qev is connected' });
  await button.waitFor();
  assert.equal(await button.getAttribute('title'), 'Qev is running\nWeb: Chrome on Linux\nPhone: offline\nVoice: Kitchen');
  await button.click();
  const panel = app.page.getByRole('dialog', { name: 'Where Qev is connected' });
  await panel.getByText('3 places in sync right now').waitFor();
  await panel.getByText('Chrome on Linux · this one').waitFor();
  await panel.getByText('Web · this tab').waitFor();
  await app.page.keyboard.press('Escape');
  await waitFor('closed', async () => (await panel.count()) === 0);
});

test('desktop: /this-computer opens the registered computer, else the local one', async () => {
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await open('/this-computer');
  await waitFor('the local page', async () => (await hash(app.page)) === '#/computers/this');
  // The brain's name is the profile's.
  await sidebar().getByText('Home', { exact: true }).first().waitFor();

  const id = '0123456789abcdef0123456789abcdef';
  await brain.control('seed', { computers: [{ id, name: 'Test computer', online: true }] });
  await sidebar().getByText('1 on').waitFor();
  await app.page.evaluate(() => (location.hash = '/this-computer'));
  await waitFor('the registered page', async () => (await hash(app.page)) === `#/computers/${id}`);
  await app.page.goBack();
  await waitFor('back past the redirect', async () => (await hash(app.page)) === '#/computers/this');
});

test('the navigation follows the voice devices and the computers', async () => {
  await open('/');
  const voice = sidebar().getByRole('link', { name: /Voice/ });
  await voice.getByText('Offline').waitFor();
  await brain.control('device', { name: 'Kitchen', connected: true });
  await voice.getByText('Asleep').waitFor();
  await brain.control('device', { name: 'Desk', connected: true });
  await brain.control('device', { name: 'Desk', state: 'listening' });
  await voice.getByText('Listening').waitFor();
  await brain.control('device', { name: 'Desk', connected: false });
  await voice.getByText('Asleep').waitFor();
  await brain.control('seed', { computers: [{ id: 'm1', name: 'Studio', online: true }, { id: 'm2', name: 'Den', online: false }] });
  await sidebar().getByRole('link', { name: /Computers/ }).getByText('1 on').waitFor();
  assert.deepEqual(app.errors, []);
});

const labels = (items) => items.evaluateAll((ns) => ns.map((n) => n.querySelector('span').textContent));

test('the collapsed rail: the brain menu is a visible icon and each item works; presence fits the rail', async () => {
  await open('/voice');
  await sidebar().getByRole('button', { name: 'Collapse sidebar' }).click();
  const rail = sidebar();
  const railBox = await rail.boundingBox();
  assert.equal(railBox.width, 56);
  const inRail = (b) => b.x >= railBox.x && b.x + b.width <= railBox.x + railBox.width;

  const brainMenu = rail.getByRole('button', { name: 'Brain menu' });
  const icon = await brainMenu.locator('svg').boundingBox();
  assert.ok(icon && icon.width >= 14 && inRail(icon), 'the brain menu shows its icon');
  const state = rail.getByTestId('connection-state');
  await waitFor('connected', async () => (await state.getAttribute('aria-label')) === 'Connected');
  assert.ok(inRail(await state.boundingBox()), 'presence stays inside the rail');
  await rail.getByRole('button', { name: 'Search' }).click();
  const palette = app.page.getByRole('dialog', { name: 'Command palette' });
  await palette.waitFor();
  await app.page.keyboard.press('Escape');
  await waitFor('the palette closed', async () => (await palette.count()) === 0);

  await brainMenu.click();
  const items = app.page.getByRole('menu', { name: 'Brain' }).getByRole('menuitem');
  assert.deepEqual(await labels(items), ['Settings', 'Keyboard shortcuts', 'Sign out']);
  await items.filter({ hasText: 'Settings' }).click();
  await waitFor('settings', async () => (await hash(app.page)) === '#/settings/general');
  await sidebar().getByRole('button', { name: 'Back' }).click();
  await waitFor('back', async () => (await hash(app.page)) === '#/voice');

  await sidebar().getByRole('button', { name: 'Brain menu' }).click();
  await app.page.getByRole('menuitem', { name: 'Sign out' }).click();
  await app.page.getByRole('heading', { name: 'Welcome back to Qev.' }).waitFor();

  // The desktop: "Switch brain" goes to the brains.
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await app.page.addInitScript(() => localStorage.setItem('orvel.sidebar.collapsed.v2', 'true'));
  await app.page.goto(`${brain.origin}/#/voice`);
  await sidebar().getByRole('button', { name: 'Expand sidebar' }).waitFor();
  await sidebar().getByRole('button', { name: 'Brain menu' }).click();
  const desktopItems = app.page.getByRole('menu', { name: 'Brain' }).getByRole('menuitem');
  assert.deepEqual(await labels(desktopItems), ['Switch brain', 'Settings', 'Keyboard shortcuts']);
  await desktopItems.filter({ hasText: 'Switch brain' }).click();
  await waitFor('the brains', async () => (await hash(app.page)) === '#/settings/desktop');
  assert.deepEqual(app.errors, []);
});

test('"Back" from settings reached through an old address leaves the settings', async () => {
  for (const [from, old, to] of [
    [null, '/memory', '/'],
    ['/voice', '/activity', '/voice'],
    ['/voice', '/apps', '/voice'],
  ]) {
    await app.context.close();
    app = await appContext(chromium.browser);
    await open(from ?? old);
    if (from) await app.page.evaluate((p) => (location.hash = p), old);
    await waitFor(`${old} in settings`, async () => (await hash(app.page)).startsWith('#/settings/'));
    await sidebar().getByRole('button', { name: 'Back' }).click();
    await waitFor(`back to ${to} from ${old}`, async () => (await hash(app.page)) === `#${to}`);
  }
  assert.deepEqual(app.errors, []);
});

test('a view whose code fails to load shows the error in its frame; the sidebar stays and Reload recovers', async () => {
  await open('/');
  const chunk = /\/assets\/VoiceView-[^/]*\.js$/;
  await app.page.route(chunk, (route) => route.fulfill({ status: 404, body: 'Not Found' }));
  await sidebar().getByRole('link', { name: /Voice/ }).click();
  const main = app.page.getByRole('main');
  await main.getByRole('heading', { name: 'Qev has been updated' }).waitFor();
  assert.equal(await app.page.getByText('Unexpected Application Error').count(), 0);
  // The rest of the app still works.
  await sidebar().getByRole('link', { name: 'Home' }).click();
  await main.getByTestId('greeting').waitFor();
  await app.page.goBack();
  await main.getByRole('button', { name: 'Reload' }).waitFor();

  await app.page.unroute(chunk);
  await main.getByRole('button', { name: 'Reload' }).click();
  await main.getByRole('heading', { name: 'Voice' }).waitFor();
  assert.equal(await hash(app.page), '#/voice');
});

test('chat row actions: hidden until hover with a mouse, always shown on a touch screen', async () => {
  await brain.control('seed', { chats: [{ id: 'a', title: 'Weather', updated: MIDNIGHT + 3600 }] });
  const opacity = () =>
    sidebar().getByRole('button', { name: 'Actions for Weather' }).evaluate((n) => getComputedStyle(n).opacity);
  await open('/');
  await sidebar().getByText('Weather').waitFor();
  assert.equal(await opacity(), '0');

  await app.context.close();
  app = await appContext(chromium.browser, { hasTouch: true });
  await open('/');
  await sidebar().getByText('Weather').waitFor();
  assert.equal(await opacity(), '1');
  await sidebar().getByRole('button', { name: 'Actions for Weather' }).tap();
  await app.page.getByRole('menu', { name: 'Chat actions' }).getByRole('menuitem', { name: 'Rename' }).waitFor();
});

test('dialogs: a danger confirm starts on "Cancel", so Enter at once deletes nothing; the focus stays inside and comes back', async () => {
  await brain.control('seed', { chats: [{ id: 'a', title: 'Weather', updated: MIDNIGHT + 3600 }] });
  await open('/');
  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Delete' }).click();
  const ask = app.page.getByRole('dialog', { name: 'Delete this chat?' });
  await ask.waitFor();
  const focusInDialog = () => app.page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
  for (let i = 0; i < 4; i += 1) {
    await app.page.keyboard.press('Tab');
    assert.ok(await focusInDialog(), `Tab ${i + 1} stays in the dialog`);
  }
  await app.page.keyboard.press('Shift+Tab');
  assert.ok(await focusInDialog(), 'Shift+Tab stays in the dialog');
  await ask.getByRole('button', { name: 'Cancel' }).focus();
  await app.page.keyboard.press('Escape');
  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Delete' }).click();
  await ask.waitFor();
  await app.page.keyboard.press('Enter');
  await waitFor('closed', async () => (await ask.count()) === 0);
  // Back where the focus was: the row's actions button.
  assert.equal(await app.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Actions for Weather');
  await app.page.waitForTimeout(300);
  assert.equal((await brain.received()).filter((r) => r.method === 'DELETE').length, 0);
  assert.equal((await brain.chats()).length, 1);
  assert.deepEqual(app.errors, []);
});

test('dialogs: Escape in a dialog over a dialog closes only the top one', async () => {
  await brain.control('seed', { chats: [{ id: 'a', title: 'Weather', updated: MIDNIGHT + 3600 }] });
  await open('/');
  await (await chatMenu('Weather')).getByRole('menuitem', { name: 'Rename' }).click();
  const rename = app.page.getByRole('dialog', { name: 'Rename chat' });
  await rename.getByLabel('Chat title').waitFor();
  // The delete confirm over it, reached behind the backdrop.
  await sidebar().getByRole('button', { name: 'Actions for Weather' }).dispatchEvent('click');
  await app.page.getByRole('menu', { name: 'Chat actions' }).getByRole('menuitem', { name: 'Delete' }).dispatchEvent('click');
  const ask = app.page.getByRole('dialog', { name: 'Delete this chat?' });
  await ask.waitFor();

  await app.page.keyboard.press('Escape');
  await waitFor('the confirm closed', async () => (await ask.count()) === 0);
  assert.equal(await rename.count(), 1);
  assert.equal(await app.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Chat title');
  await app.page.keyboard.press('Escape');
  await waitFor('the rename closed', async () => (await rename.count()) === 0);
  assert.equal((await brain.chats()).length, 1);
  assert.deepEqual(app.errors, []);
});

test('desktop: /this-computer with no computer status shows the error and "Try again"', async () => {
  await app.context.close();
  app = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    answers: { 'computer.status': { reject: 'The app is still starting' } },
  });
  await open('/this-computer');
  const main = app.page.getByRole('main');
  await main.getByText("Couldn't load this computer").waitFor();
  await main.getByText('The app is still starting').waitFor();
  await scriptDesktop(app.page, 'computer.status', null);
  await main.getByRole('button', { name: 'Try again' }).click();
  await waitFor('the local page', async () => (await hash(app.page)) === '#/computers/this');
  assert.deepEqual(app.errors, []);
});

test('"Export as JSON": the browser saves the chat\'s JSON; in the desktop app a file the shell could not save says so', async () => {
  await brain.control('seed', {
    chats: [{ id: 'c1', title: 'Weekly plan', updated: NOW - 60, messages: [{ role: 'user', text: 'Plan the week' }] }],
  });
  await open('/');
  await sidebar().getByRole('button', { name: 'Actions for Weekly plan' }).dispatchEvent('click');
  const [download] = await Promise.all([
    app.page.waitForEvent('download'),
    app.page.getByRole('menu', { name: 'Chat actions' }).getByRole('menuitem', { name: 'Export as JSON' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'Weekly plan.json');
  const saved = JSON.parse(await readFile(await download.path(), 'utf8'));
  assert.equal(saved.id, 'c1');
  assert.deepEqual(app.errors, []);

  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await open('/');
  await emitDesktop(app.page, 'download:failed', { error: 'Error opening file: Permission denied' });
  const alert = app.page.getByRole('alert').filter({ hasText: "Couldn't save the file" });
  await alert.waitFor();
  assert.match(await alert.innerText(), /Permission denied/);
});

// Controls named by an aria-label whose visible text the label leaves out, on a page:
// speech-control users say what they see.
const nameHidesLabel = (page) =>
  page.evaluate(() => {
    const norm = (s) => s.replace(/\s+/g, ' ').trim().toLowerCase();
    const WIDGETS = new Set(['a', 'button', 'link', 'menuitem', 'menuitemradio', 'tab', 'radio', 'switch', 'checkbox', 'option', 'summary']);
    return [...document.querySelectorAll('[aria-label]')]
      .filter((el) => WIDGETS.has(el.getAttribute('role') ?? el.tagName.toLowerCase()) && el.getClientRects().length > 0)
      .map((el) => ({ label: norm(el.getAttribute('aria-label')), text: norm(el.innerText ?? '') }))
      .filter(({ label, text }) => text && !label.includes(text))
      .map(({ label, text }) => `"${label}" shows "${text}"`);
  });

// axe's rule for the same fault (experimental in axe, so named to run), element by element.
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const axeMismatches = async (page) => {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'rule', values: ['label-content-name-mismatch'] },
      rules: { 'label-content-name-mismatch': { enabled: true } },
    });
    return result.violations.flatMap((v) => v.nodes.map((n) => `axe: ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`));
  });
};

test('every control\'s accessible name holds its visible label, at desktop and phone widths', async () => {
  // Rows in every list, so that their controls are there to be checked.
  await brain.control('seed', {
    chats: [
      { id: 'c1', title: 'Plans', updated: NOW - 60, pinned: true, messages: [{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'hello' }] },
      { id: 'c2', title: 'Running', updated: NOW - 3 * 86400, running: true },
    ],
    computers: [LAB],
    schedule: [{ id: 'x1', kind: 'timer', what: 'Pasta', remaining_seconds: 125 }],
    apps: { configured: true, apps: [{ slug: 'gmail', name: 'Gmail', blurb: 'Mail', connected: true, enabled: true }] },
    code: { available: true, where: 'Workbench', repos: [{ path: '/home/ana/src/orvel', name: 'orvel' }], agents: [] },
  });
  const found = [];
  const check = async (at) => {
    found.push(...(await nameHidesLabel(app.page)).map((f) => `${at}: ${f}`));
    found.push(...(await axeMismatches(app.page)).map((f) => `${at}: ${f}`));
  };
  for (const path of ['/', '/chat/new', '/chat/c1', '/computers', `/computers/${LAB.id}`, '/automations',
    '/automations?tab=tasks', '/automations?tab=scheduled', '/notes',
    '/voice', '/settings/general', '/settings/connections', '/settings/memory', '/settings/usage', '/settings/activity', '/code']) {
    await app.page.setViewportSize({ width: 1200, height: 800 });
    await open(path);
    await app.page.getByRole('main').waitFor();
    await check(`desktop ${path}`);
    // The phone's layout: the sidebar goes into a drawer behind the menu button.
    await app.page.setViewportSize({ width: 390, height: 844 });
    await waitFor('the phone layout', async () => (await sidebar().count()) === 0);
    await check(`phone ${path}`);
  }
  assert.deepEqual([...new Set(found)], []);
});
