// Settings › Connections against the brain double: apps with their switch and sign-in, the
// services' set-up dialog, remote MCP servers, and the Home Assistant list.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
});

const page = () => app.page;
const main = () => app.page.getByRole('main');
const toast = (text) => app.page.getByRole('status').filter({ hasText: text });
const sent = async (method, path) =>
  (await brain.received()).filter((r) => r.method === method && r.path === path).map((r) => (r.body ? JSON.parse(r.body) : null));

const APPS = {
  configured: true,
  apps: [
    { slug: 'gmail', name: 'Gmail', blurb: 'Mail', connected: true, enabled: true },
    { slug: 'notion', name: 'Notion', blurb: 'Docs', connected: false, enabled: false },
    { slug: 'github', name: 'GitHub', connected: false, needs_setup: true },
    { slug: 'slack', name: 'Slack', connected: false, needs_setup: true },
  ],
};
const CONNECTORS = [
  {
    slug: 'github',
    name: 'GitHub',
    kind: 'app',
    why: 'People sign in through your own GitHub app.',
    fields: [
      { key: 'client_id', label: 'Client ID', help: 'From the app page.', set: true, preview: 'Iv1.ab' },
      { key: 'client_secret', label: 'Client secret', help: 'Shown once by GitHub.', secret: true, set: false },
    ],
    steps: [
      { text: 'Create an **OAuth app**', link: 'https://github.example/settings/developers' },
      { text: 'Use this callback address', copy: 'https://qev.example/callback' },
      { text: 'Keep the secret somewhere safe', note: true },
    ],
    then: 'Then sign in from Apps.',
    auth: { type: 'oauth' },
  },
  { slug: 'anthropic', name: 'Claude (Anthropic)', kind: 'service', blurb: 'The model Qev thinks with.', fields: [{ key: 'ANTHROPIC_API_KEY', label: 'API key', secret: true, set: true }] },
  { slug: 'zoom', name: 'Zoom', kind: 'app', audience: 'user', fields: [] },
];

test('apps: the switch, a sign-in in its own window until connected, and "connected" messages only from the brain', async () => {
  await brain.control('seed', { apps: APPS });
  await app.context.route('https://signin.example/**', (route) => route.fulfill({ contentType: 'text/html', body: '<title>Sign in</title>' }));
  await page().goto(`${brain.origin}/#/settings/connections`);
  const row = (name) => main().getByTestId('app-row').filter({ hasText: name });
  await row('Gmail').getByText('In use').waitFor();
  await row('Slack').getByText('Not available yet').waitFor();
  await row('GitHub').getByText('Needs setup').waitFor();

  await row('Gmail').getByRole('switch', { name: 'Let Qev use Gmail' }).click();
  await row('Gmail').getByText('Connected').waitFor();
  await toast('Gmail turned off for Qev').waitFor();
  assert.deepEqual(await sent('PATCH', '/api/apps/gmail'), [{ enabled: false }]);

  const [popup] = await Promise.all([page().waitForEvent('popup'), row('Notion').getByRole('button', { name: 'Connect' }).click()]);
  await waitFor('the sign-in address', () => popup.url() === 'https://signin.example/notion');
  await toast('Finish signing in to Notion, then come back here').waitFor();
  await brain.control('seed', { apps: { ...APPS, apps: APPS.apps.map((a) => (a.slug === 'notion' ? { ...a, connected: true, enabled: true } : a)) } });
  await row('Notion').getByText('In use').waitFor({ timeout: 8000 });
  await row('Notion').getByRole('button', { name: 'Reconnect' }).waitFor();

  // The sign-in page's own origin is not the brain: its message changes nothing.
  const before = (await brain.received()).filter((r) => r.path === '/api/apps').length;
  await popup.evaluate(() => window.opener.postMessage({ type: 'qev-app-connected' }, '*'));
  await page().evaluate(() => window.postMessage({ type: 'something-else' }, '*'));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await toast('Connected').filter({ hasText: /^Connected$/ }).count(), 0);
  await page().evaluate(() => window.postMessage({ type: 'qev-app-connected' }, '*'));
  await toast(/^Connected$/).waitFor();
  await waitFor('the apps reloaded', async () => (await brain.received()).filter((r) => r.path === '/api/apps').length > before);

  // A refused connect closes the window it opened and says why.
  await popup.close();
  await brain.control('fail', { path: '/api/apps/notion/connect', status: 503, times: 1 });
  const [second] = await Promise.all([page().waitForEvent('popup'), row('Notion').getByRole('button', { name: 'Reconnect' }).click()]);
  await page().getByRole('alert').filter({ hasText: "Couldn't connect Notion: The brain didn't answer in time" }).waitFor();
  await waitFor('the window closed', () => second.isClosed());
  assert.deepEqual(app.errors, []);
});

test('services: what is left to do, the set-up dialog with its steps, and the toasts after saving', async () => {
  await brain.control('seed', { apps: { ...APPS, configured: false } });
  await brain.control('connections', { connectors: CONNECTORS, connector_answers: { anthropic: { restart: true } } });
  await page().goto(`${brain.origin}/#/settings/connections`);
  await main().getByText('To connect apps, set up Composio under Services below', { exact: false }).waitFor();
  assert.equal(await main().getByTestId('app-row').filter({ hasText: 'Notion' }).getByRole('button', { name: 'Connect' }).isDisabled(), true);
  const services = main().getByTestId('service-row');
  assert.deepEqual(await services.locator('p.truncate').allTextContents(), ['Claude (Anthropic) Set up', 'GitHub To do']);
  await services.filter({ hasText: 'GitHub' }).getByText('Developer app for GitHub, so people can sign in').waitFor();

  await main().getByTestId('app-row').filter({ hasText: 'GitHub' }).getByRole('button', { name: 'Set up' }).click();
  const d = page().getByRole('dialog', { name: 'Set up GitHub' });
  await d.getByText('People sign in through your own GitHub app.').waitFor();
  assert.deepEqual(await d.locator('ol > li > span').allTextContents(), ['1.', '2.']);
  await d.getByText('Currently set (Iv1.ab). Enter a new value to replace it.').waitFor();
  await d.getByText('Shown once by GitHub.').waitFor();
  await d.locator('code').getByText('https://qev.example/callback').waitFor();
  await d.getByText('Then sign in from Apps.').waitFor();
  assert.equal(await d.getByLabel('Client secret').getAttribute('type'), 'password');
  await d.getByLabel('Client secret').fill(' s3cret ');
  await d.getByRole('button', { name: 'Save' }).click();
  await toast(/^Saved$/).waitFor();
  await d.waitFor({ state: 'detached' });
  assert.deepEqual(await sent('POST', '/api/connectors/github'), [{ values: { client_secret: 's3cret' } }]);
  await services.filter({ hasText: 'GitHub' }).getByText('Set up', { exact: true }).waitFor();

  await services.filter({ hasText: 'Claude' }).getByRole('button', { name: 'Update' }).click();
  const a = page().getByRole('dialog', { name: 'Set up Claude (Anthropic)' });
  await a.getByText('Currently set. Enter a new value to replace it.').waitFor();
  await a.getByRole('button', { name: 'Save' }).click();
  await page().getByRole('status').filter({ hasText: 'Saved. Restart the brain to use the new Claude (Anthropic) key.' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('MCP servers: added with their headers, tested, removed; the home list grouped by room or type', async () => {
  await brain.control('system', { services: { home_assistant: true } });
  await brain.control('connections', {
    home: [
      { name: 'Ceiling', area: 'Kitchen', domain: 'light', state: 'on', attributes: { brightness: 255 } },
      { name: 'Thermostat', area: 'Hall', domain: 'climate', state: 'heat', attributes: { current_temperature: 20, temperature: 21 } },
      { name: '', area: null, domain: 'sensor', state: '7', attributes: { unit_of_measurement: 'kWh' } },
    ],
  });
  await page().goto(`${brain.origin}/#/settings/connections`);
  await main().getByText('No servers yet.').waitFor();
  await main().getByRole('button', { name: 'Add server' }).click();
  const d = page().getByRole('dialog', { name: 'Add an MCP server' });
  await d.getByRole('button', { name: 'Add and test' }).click();
  await d.getByText('Give it a name and an address.').waitFor();
  await d.getByLabel('Name').fill('Linear');
  await d.getByLabel('Address').fill('https://mcp.linear.example/mcp');
  await d.getByRole('button', { name: 'Add a header' }).click();
  await d.getByRole('button', { name: 'Add a header' }).click();
  assert.deepEqual(await d.getByLabel('Header name').evaluateAll((els) => els.map((e) => e.value)), ['Authorization', '']);
  await d.getByLabel('Header value').first().fill('Bearer lin');
  await d.getByRole('button', { name: 'Add and test' }).click();
  await toast('Linear added: 2 tools').waitFor();
  assert.deepEqual(await sent('POST', '/api/mcp-servers'), [{ name: 'Linear', url: 'https://mcp.linear.example/mcp', headers: { Authorization: 'Bearer lin' } }]);
  const row = main().getByTestId('mcp-row');
  await row.getByText('Headers: Authorization').waitFor();
  assert.equal(await row.getByText('Bearer lin').count(), 0);

  await brain.control('connections', { mcp_answer: { status: 'error', error: 'Linear said 401' } });
  await row.getByRole('button', { name: 'Test' }).click();
  await page().getByRole('alert').filter({ hasText: 'Linear said 401' }).waitFor();
  await row.getByText('Error', { exact: true }).waitFor();
  await row.getByRole('button', { name: 'Remove Linear' }).click();
  await page().getByRole('dialog', { name: 'Remove Linear?' }).getByRole('button', { name: 'Remove' }).click();
  await toast('Linear removed').waitFor();
  await main().getByText('No servers yet.').waitFor();

  const groups = () => main().getByRole('region', { name: 'Home Assistant' }).locator('section h3').allTextContents();
  await main().getByTestId('home-entity').first().waitFor();
  assert.deepEqual(await groups(), ['Hall', 'Kitchen', 'No area']);
  const ceiling = main().getByTestId('home-entity').filter({ hasText: 'Ceiling' });
  assert.match(await ceiling.textContent(), /CeilingLights100%on/);
  assert.match(await main().getByTestId('home-entity').filter({ hasText: 'Thermostat' }).textContent(), /20°heat → 21°/);
  assert.match(await main().getByTestId('home-entity').filter({ hasText: 'Unnamed' }).textContent(), /UnnamedSensors7 kWh$/);
  await main().getByRole('radio', { name: 'By type' }).click();
  assert.deepEqual(await groups(), ['Climate', 'Lights', 'Sensors']);
  await page().reload();
  await main().getByTestId('home-entity').first().waitFor();
  assert.deepEqual(await groups(), ['Climate', 'Lights', 'Sensors']);

  await brain.control('connections', { home: [] });
  await brain.control('system', { services: { home_assistant: false } });
  await page().reload();
  await main().getByText("Home Assistant isn't connected").waitFor();
  assert.deepEqual(app.errors, []);
});

test('on the desktop a sign-in goes out through the desktop, with no window of its own', async () => {
  await brain.control('seed', { apps: APPS });
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  let popups = 0;
  app.page.on('popup', () => (popups += 1));
  await page().goto(`${brain.origin}/#/settings/connections`);
  await main().getByTestId('app-row').filter({ hasText: 'Notion' }).getByRole('button', { name: 'Connect' }).click();
  await toast('Finish signing in to Notion, then come back here').waitFor();
  const opened = (await desktopCalls(page())).filter((c) => c[0] === 'app.openExternal');
  assert.deepEqual(opened, [['app.openExternal', 'https://signin.example/notion']]);
  assert.equal(popups, 0);
  assert.deepEqual(app.errors, []);
});
