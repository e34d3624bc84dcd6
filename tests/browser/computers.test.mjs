// The Computers page and a computer's Tasks and Details tabs against the brain double, and
// the This-computer panel through the desktop bridge stand-in.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls, emitDesktop, scriptDesktop } from './desktop-stub.mjs';
import { LAB as BASE_LAB } from './computer-fixtures.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
});

const LAB = { ...BASE_LAB, viewers: 2, ask_first: true };
const VM = {
  id: 'vm',
  name: 'Test VM',
  os: 'windows',
  kind: 'direct',
  url: 'ws://10.0.0.5:8000/ws',
  online: false,
  status: 'offline',
  last_seen: NOW - 7200,
  allow_agent: true,
  allow_control: false,
};

const main = () => app.page.getByRole('main');
const received = async (method, prefix) => (await brain.received()).filter((r) => r.method === method && r.path.startsWith(prefix));

test('the list: cards with previews fetched with the bearer header, status and kind lines', async () => {
  await brain.control('seed', { computers: [LAB, VM] });
  await app.page.goto(`${brain.origin}/#/computers`);
  await main().getByText('Watch and use your computers from here, or give Qev a task to carry out on one.').waitFor();
  const cards = main().getByTestId('computer-card');
  await waitFor('two cards', async () => (await cards.count()) === 2);
  await cards.nth(0).getByRole('img', { name: 'Screen of Lab' }).waitFor();
  assert.deepEqual(await cards.nth(0).locator('p').allTextContents(), ['Lab', 'Linux · Desktop app · 1280×800', '2 watching']);
  assert.deepEqual(await cards.nth(1).locator('p').allTextContents(), ['Test VM', 'Windows · Direct · seen 2 h ago']);
  await cards.nth(1).getByText('Offline', { exact: true }).first().waitFor();

  // The access code never sits in the picture's address.
  const [shot] = await received('GET', '/api/computers/lab/screenshot');
  assert.match(shot.path, /^\/api\/computers\/lab\/screenshot\?max=640&t=\d+$/);
  assert.equal(shot.headers.authorization, `Bearer ${TOKEN}`);
  const src = await cards.nth(0).getByRole('img').getAttribute('src');
  assert.match(src, /^blob:/);
  assert.deepEqual(app.errors, []);
});

test('adding a direct computer: a missing address is refused in the dialog; success opens it', async () => {
  await app.page.goto(`${brain.origin}/#/computers`);
  await main().getByText('No computers yet').waitFor();
  await app.page.getByRole('button', { name: 'Add computer' }).click();
  const dialog = app.page.getByRole('dialog', { name: 'Add a direct computer' });
  await dialog.getByText('cua computer-server has no password.', { exact: false }).waitFor();
  await dialog.getByLabel('Name').fill('Win VM');
  await dialog.getByRole('button', { name: 'Add computer' }).click();
  await dialog.getByText('Give it a name and an address.').waitFor();
  await dialog.getByLabel('Address').fill('http://nope');
  await dialog.getByRole('button', { name: 'Add computer' }).click();
  await dialog.getByText('The address must start with ws:// or wss://').waitFor();
  await dialog.getByLabel('Address').fill('ws://10.0.0.9:8000/ws');
  await dialog.getByLabel('Operating system').selectOption('windows');
  await dialog.getByRole('button', { name: 'Add computer' }).click();
  await app.page.getByText('Win VM added and reachable').waitFor();
  await waitFor('opened', async () => (await app.page.evaluate(() => location.hash)) === '#/computers/direct-1');
  const added = (await brain.received()).findLast((r) => r.method === 'POST' && r.path === '/api/computers');
  assert.deepEqual(JSON.parse(added.body), { name: 'Win VM', url: 'ws://10.0.0.9:8000/ws', os: 'windows' });
  await main().getByText('Windows · Direct (cua computer-server)').waitFor();
  assert.deepEqual(app.errors, []);
});

test('a computer task from start to stop: steps, a screenshot, an answer and earlier tasks', async () => {
  await brain.control('seed', { computers: [LAB] });
  await app.page.goto(`${brain.origin}/#/computers/lab`);
  const task = app.page.getByLabel('Task', { exact: true });
  await task.waitFor();
  await task.fill('Open');
  const start = app.page.getByRole('button', { name: 'Start' });
  assert.equal(await start.isDisabled(), true);
  await task.fill('Open it');
  await start.click();
  await app.page.getByText('Qev is starting on Lab').waitFor();
  const current = app.page.getByTestId('current-run');
  await current.getByText('Open it').waitFor();
  await current.getByText('Starting…').waitFor();
  const [started] = await received('POST', '/api/computer-runs');
  assert.deepEqual(JSON.parse(started.body), { computer_id: 'lab', instruction: 'Open it' });

  await brain.control('run', {
    id: 'run-1',
    steps: [
      { kind: 'action', action: { name: 'computer', input: { action: 'left_click', coordinate: [640, 400] } } },
      { kind: 'screenshot', text: 'Looked at the screen' },
      { kind: 'action', action: { name: 'computer', input: { action: 'type', text: 'hello' } }, frame: 2 },
      { kind: 'question', text: 'Which **file**?' },
    ],
    status: 'needs_input',
    question: 'Which file?',
  });
  await current.getByText('left click (640, 400)').waitFor();
  await current.getByText('type “hello”').waitFor();
  await current.getByText('Waiting for you').waitFor();
  await current.locator('strong', { hasText: 'file' }).waitFor();
  const answer = current.getByPlaceholder('Type your answer');
  await waitFor('answer box focused', () => answer.evaluate((n) => n === document.activeElement));
  await current.getByRole('button', { name: 'Screenshot, step 2' }).first().click();
  const lightbox = app.page.getByRole('dialog', { name: 'Screenshot, step 2' });
  await lightbox.getByRole('img').waitFor();
  await app.page.keyboard.press('Escape');
  const frames = await received('GET', '/api/computer-runs/run-1/frames/2');
  assert.ok(frames.length > 0);
  assert.ok(frames.every((f) => f.headers.authorization === `Bearer ${TOKEN}` && !f.path.includes('token')));

  await answer.fill('The report');
  await current.getByRole('button', { name: 'Send' }).click();
  await current.getByText('The report').waitFor();
  await current.getByPlaceholder('Tell Qev more, or correct it').waitFor();

  await current.getByRole('button', { name: 'Stop' }).click();
  await app.page.getByText('Stopped', { exact: true }).first().waitFor();
  await app.page.getByText('Give Qev a task on this computer').waitFor();
  const earlier = app.page.getByRole('button', { name: /Open it/ });
  await earlier.click();
  await main().getByText('left click (640, 400)').waitFor();
  assert.deepEqual(app.errors, []);
});

test('details: switches save at once, a test reports, removal asks first', async () => {
  await brain.control('seed', { computers: [LAB] });
  await app.page.goto(`${brain.origin}/#/computers/lab`);
  await app.page.getByRole('radio', { name: 'Details' }).click();
  await main().getByText('Ask me first is on: someone at the computer approves each session. Change it in the desktop app on that computer.').waitFor();
  await app.page.getByRole('switch', { name: 'Allow remote control' }).click();
  await app.page.getByText('Saved').waitFor();
  const [patch] = await received('PATCH', '/api/computers/lab');
  assert.deepEqual(JSON.parse(patch.body), { allow_control: false });
  await main().getByText('View only. Remote control is off for this computer.').waitFor();

  await app.page.getByRole('button', { name: 'Test connection' }).click();
  await main().getByText('Works · 12 ms · screen 1280×800').waitFor();

  await app.page.getByRole('button', { name: 'Remove' }).click();
  const ask = app.page.getByRole('dialog', { name: 'Remove Lab?' });
  await ask.getByText('Qev forgets this computer and stops anything running on it.', { exact: false }).waitFor();
  await ask.getByRole('button', { name: 'Remove' }).click();
  await app.page.getByText('Lab removed').waitFor();
  await waitFor('back to the list', async () => (await app.page.evaluate(() => location.hash)) === '#/computers');
  assert.deepEqual(app.errors, []);
});

test('a computer the brain no longer knows says so', async () => {
  await app.page.goto(`${brain.origin}/#/computers/gone`);
  await main().getByText("This computer isn't connected to Qev any more.").waitFor();
});

const STATUS = {
  activity: null,
  askFirst: false,
  computerId: '0123456789abcdef0123456789abcdef',
  driver: { error: null, installed: false, installing: false, path: null, running: false, version: null },
  linkError: null,
  linked: false,
  log: ['10:00:00  looking for cua-driver'],
  name: 'Workbench',
  os: 'linux',
  permissions: { accessibility: 'granted', screen: 'granted' },
  shareOnLaunch: false,
  sharing: false,
  stopHotkey: 'Ctrl+Shift+Esc',
};

test('desktop: the This-computer panel drives the bridge and follows its status', async () => {
  await app.context.close();
  app = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    computerStatus: STATUS,
  });
  await app.page.goto(`${brain.origin}/#/computers`);
  const card = app.page.getByTestId('this-computer-card');
  await card.getByText('This computer · Workbench').waitFor();
  await card.getByText('Not shared. Share it so Qev can see and use it.').waitFor();
  await card.click();
  await waitFor('the local page', async () => (await app.page.evaluate(() => location.hash)) === '#/computers/this');

  const panel = app.page.getByTestId('this-computer-panel');
  const sharing = panel.getByRole('switch', { name: 'Let Qev see and use this computer' });
  await panel.getByText('Install Cua Driver first.').waitFor();
  assert.equal(await sharing.isDisabled(), true);
  // No settings panes on Linux: no permissions section.
  assert.equal(await panel.getByText('macOS permissions').count(), 0);

  await scriptDesktop(app.page, 'computer.installDriver', { reject: 'The download failed' });
  await panel.getByRole('button', { name: 'Install Cua Driver' }).click();
  await app.page.getByText("Couldn't install Cua Driver: The download failed").waitFor();

  await emitDesktop(app.page, 'computer:status', {
    ...STATUS,
    driver: { ...STATUS.driver, installed: true, installing: false, path: '/usr/bin/cua-driver', version: '0.2.1', running: true },
  });
  await panel.getByText('/usr/bin/cua-driver').waitFor();
  await sharing.click();
  await emitDesktop(app.page, 'computer:status', {
    ...STATUS,
    sharing: true,
    linkError: 'The brain refused the link',
    driver: { ...STATUS.driver, installed: true },
    activity: { kind: 'agent', detail: 'Filling in a form', since: (NOW - 120) * 1000 },
  });
  await panel.getByText('The brain refused the link').waitFor();
  await panel.getByText('Qev is using this computer').waitFor();
  await panel.getByText('Filling in a form · since 2 min ago').waitFor();
  await panel.getByText('press Ctrl+Shift+Esc anywhere', { exact: false }).waitFor();

  await panel.getByRole('switch', { name: 'Ask me first' }).click();
  await panel.getByLabel('Name').fill('Bench');
  await panel.getByRole('button', { name: 'Rename' }).click();
  await app.page.getByText('Renamed').waitFor();
  await panel.getByRole('button', { name: 'Stop everything' }).first().click();

  await waitFor('calls', async () => (await desktopCalls(app.page)).some(([n]) => n === 'computer.stopAll'));
  const calls = (await desktopCalls(app.page)).filter(([n]) => n.startsWith('computer.') && !['computer.status', 'computer.onStatus'].includes(n));
  assert.deepEqual(calls, [
    ['computer.installDriver'],
    ['computer.setSharing', true],
    ['computer.setOptions', { askFirst: true }],
    ['computer.setOptions', { name: 'Bench' }],
    ['computer.stopAll'],
  ]);
  assert.deepEqual(app.errors, []);
});

// Linux as it is: the driver reports its permissions as "unknown", which is settled there,
// and has no panes to allow them in; the icon is in the tray; a stop hotkey that the desktop
// refused does nothing. A Mac keeps its own words.
test('desktop: the panel says what is true on Linux and on a Mac: readiness, the tray and a stop hotkey only where it works', async () => {
  const line = (panel) => panel.getByText('Ends every task and remote session on this computer at once.', { exact: false });
  const notReady = (panel) => panel.getByText(/^Install Cua Driver/);
  const installed = { ...STATUS.driver, installed: true, path: '/usr/bin/cua-driver' };
  await app.context.close();
  app = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    computerStatus: { ...STATUS, driver: installed, permissions: { accessibility: 'unknown', screen: 'unknown' } },
  });
  await app.page.goto(`${brain.origin}/#/computers/this`);
  let panel = app.page.getByTestId('this-computer-panel');
  await panel.getByText('/usr/bin/cua-driver').waitFor();
  assert.equal(await notReady(panel).count(), 0);
  assert.equal(await panel.getByRole('switch', { name: 'Let Qev see and use this computer' }).isDisabled(), false);
  assert.equal(await line(panel).innerText(), 'Ends every task and remote session on this computer at once. Also from the tray icon, or press Ctrl+Shift+Esc anywhere.');

  // The stop hotkey did not register: no key is named.
  await emitDesktop(app.page, 'computer:status', { ...STATUS, driver: installed, permissions: { accessibility: 'unknown', screen: 'unknown' }, stopHotkey: null });
  await waitFor('no key named', async () => (await line(panel).innerText()) === 'Ends every task and remote session on this computer at once. Also from the tray icon.');

  // Settings › Desktop names the tray too.
  await app.page.goto(`${brain.origin}/#/settings/desktop`);
  await app.page.getByRole('switch', { name: 'Start in the tray' }).waitFor();
  assert.equal(await app.page.getByText('menu bar', { exact: false }).count(), 0);
  assert.deepEqual(app.errors, []);

  await app.context.close();
  app = await desktopPage(chromium.browser, {
    platform: 'darwin',
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    computerStatus: { ...STATUS, os: 'macos', driver: installed, permissions: { accessibility: 'granted', screen: 'missing' }, stopHotkey: '⌘⇧⎋' },
  });
  await app.page.goto(`${brain.origin}/#/computers/this`);
  panel = app.page.getByTestId('this-computer-panel');
  await panel.getByText('Install Cua Driver and allow the permissions below first.').waitFor();
  await panel.getByText('macOS permissions').waitFor();
  assert.equal(await line(panel).innerText(), 'Ends every task and remote session on this computer at once. Also from the menu bar icon, or press ⌘⇧⎋ anywhere.');
  await app.page.goto(`${brain.origin}/#/settings/desktop`);
  await app.page.getByRole('switch', { name: 'Start in the menu bar' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('desktop: the driver log keeps to its end only while the reader is near it; a status without new lines never moves it', async () => {
  await app.context.close();
  const log = Array.from({ length: 40 }, (_, i) => `10:00:${String(i).padStart(2, '0')}  step ${i}`);
  app = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    computerStatus: { ...STATUS, log },
  });
  await app.page.goto(`${brain.origin}/#/computers/this`);
  const panel = app.page.getByTestId('this-computer-panel');
  await panel.getByText('Log', { exact: true }).click();
  const pre = panel.locator('pre');
  const fromEnd = () => pre.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  await waitFor('the end shown', async () => (await fromEnd()) <= 1);
  await pre.evaluate((el) => new Promise((done) => {
    el.addEventListener('scroll', done, { once: true });
    el.scrollTop = 0;
  }));

  // A status with the same lines, then one with a new line: the reader stays at the top.
  await emitDesktop(app.page, 'computer:status', { ...STATUS, log, name: 'Renamed bench' });
  await app.page.getByLabel('Name').and(app.page.locator('[value="Renamed bench"]')).waitFor();
  await emitDesktop(app.page, 'computer:status', { ...STATUS, log: [...log, '10:01:00  new line'] });
  await pre.getByText('new line', { exact: false }).waitFor();
  assert.equal(await pre.evaluate((el) => el.scrollTop), 0);

  await pre.evaluate((el) => new Promise((done) => {
    el.addEventListener('scroll', done, { once: true });
    el.scrollTop = el.scrollHeight - el.clientHeight - 20;
  }));
  await emitDesktop(app.page, 'computer:status', { ...STATUS, log: [...log, '10:01:00  new line', '10:01:01  another'] });
  await waitFor('the end shown', async () => (await fromEnd()) <= 1 && (await pre.textContent()).includes('another'));
  assert.deepEqual(app.errors, []);
});

test('desktop: this computer, registered and linked, opens its own page with the panel under Details', async () => {
  await app.context.close();
  const linked = { ...STATUS, linked: true, sharing: true, driver: { ...STATUS.driver, installed: true } };
  app = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }],
    active: 'b1',
    computerStatus: linked,
  });
  await brain.control('seed', { computers: [{ ...LAB, id: STATUS.computerId, name: 'Workbench' }] });
  await app.page.goto(`${brain.origin}/#/computers`);
  const card = app.page.getByTestId('this-computer-card');
  await card.getByText('Shared with Qev').waitFor();
  // Until the brain's list names it, the card leads to the panel alone.
  await waitFor('the card to lead to its page', async () => (await card.getAttribute('href')).endsWith(`/computers/${STATUS.computerId}`));
  await card.click();
  await main().getByText('Workbench (this computer)').waitFor();
  await app.page.getByRole('radio', { name: 'Details' }).click();
  await app.page.getByTestId('this-computer-panel').getByText('Connected to Qev. It shows up under Computers.').waitFor();
  // Its name goes through the app, not the brain.
  assert.equal(await main().getByLabel('Name').count(), 1);
  assert.deepEqual(app.errors, []);
});

test('a failed reload of the list keeps an open computer and its live view; a failed first load offers "Try again"', async () => {
  const live = async () => (await brain.control('live/connections')).connections;
  const lists = async () => (await brain.received()).filter((r) => r.method === 'GET' && r.path === '/api/computers');
  await brain.control('seed', { computers: [LAB] });
  await app.page.goto(`${brain.origin}/#/computers/lab`);
  await waitFor('the live view', async () => (await live()).length === 1);
  // Records whether the page ever says the computer is gone.
  await app.page.evaluate(() => {
    window.__saidGone = false;
    new MutationObserver(() => {
      if (document.body.innerText.includes("isn't connected to Qev any more")) window.__saidGone = true;
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const before = (await lists()).length;
  await brain.control('fail', { path: '/api/computers', method: 'GET', status: 500, body: { detail: 'Database busy' }, times: 1 });
  await brain.control('events/emit', { event: { type: 'computers' } });
  await waitFor('the failed reload', async () => (await lists()).slice(before).some((r) => r.answered));
  // A later good list renames it: by then the failed one has been read.
  await brain.control('seed', { computers: [{ ...LAB, name: 'Lab two' }] });
  await main().getByText('Lab two').first().waitFor();
  assert.equal(await app.page.evaluate(() => window.__saidGone), false);
  const [conn] = await live();
  assert.equal(conn.close, null);
  assert.equal((await live()).length, 1);

  // The list page, its first load failed: nothing known, so it says so and tries again.
  await app.page.goto(`${brain.origin}/#/computers`);
  await main().getByText('Lab two').first().waitFor();
  await brain.control('fail', { path: '/api/computers', method: 'GET', status: 500, body: { detail: 'Database busy' }, times: 1 });
  await app.page.reload();
  await main().getByText("Couldn't load computers").waitFor();
  await main().getByText('Database busy').waitFor();
  await main().getByRole('button', { name: 'Try again' }).click();
  await main().getByText('Lab two').first().waitFor();
  assert.deepEqual(app.errors, []);
});

test('details: two switches flipped while the brain is slow both reach it, each as last chosen', async () => {
  await brain.control('seed', { computers: [LAB] });
  await app.page.goto(`${brain.origin}/#/computers/lab`);
  await app.page.getByRole('radio', { name: 'Details' }).click();
  await brain.control('delay', { path: '/api/computers/lab', method: 'PATCH', ms: 1500 });
  const tasks = app.page.getByRole('switch', { name: 'Let Qev do tasks' });
  const control = app.page.getByRole('switch', { name: 'Allow remote control' });
  await tasks.click();
  await control.click();
  // Remote control flipped back and forth: its last choice stands.
  await control.click();
  await control.click();
  await waitFor('the saves answered', async () => (await received('PATCH', '/api/computers/lab')).length >= 2 && (await brain.received()).every((r) => r.answered));
  const auth = { headers: { Authorization: `Bearer ${TOKEN}` } };
  const [lab] = await (await fetch(`${brain.api}/api/computers`, auth)).json();
  assert.deepEqual([lab.allow_agent, lab.allow_control], [false, false]);
  await waitFor('the switches as chosen', async () => (await tasks.getAttribute('aria-checked')) === 'false' && (await control.getAttribute('aria-checked')) === 'false');
  assert.deepEqual(app.errors, []);
});
