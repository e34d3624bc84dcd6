// What the assistant may reach, against the brain double: tool permissions changed and reset,
// and webhooks, whose signing secret is shown once and kept nowhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const main = () => app.page.getByRole('main');
const sent = async (method, path) =>
  (await brain.received()).filter((r) => r.method === method && r.path === path).map((r) => JSON.parse(r.body));

test('a permission changes at once, resets to its default with a null policy, and a refusal puts the brain\'s back', async () => {
  await brain.control('connections', {
    mcp_servers: [{ id: 'm1', name: 'Linear', url: 'https://mcp.linear.example', headers: {}, enabled: true, status: 'ok', tools: ['create_issue'] }],
    permissions: [
      { tool: 'web_search', description: 'Search the web', source: 'own', policy: 'ask', default: 'ask' },
      { tool: 'lights', description: 'Turn lights on and off', source: 'home', policy: 'allow', default: 'ask' },
      { tool: 'create_issue', description: 'File an issue', source: 'mcp:m1', policy: 'ask', default: 'ask' },
      { tool: 'odd_tool', description: 'From a server gone', source: 'mcp:gone', policy: 'off', default: 'ask' },
    ],
  });
  await page().goto(`${brain.origin}/#/settings/permissions`);
  for (const caption of ["Qev's own · 1", 'Home · 1', 'MCP · Linear · 1', 'MCP · gone · 1']) await main().getByText(caption).waitFor();

  const row = (tool) => main().getByTestId('tool-row').filter({ hasText: tool });
  const search = row('web_search');
  await search.getByText('(default)').waitFor();
  await search.getByRole('radio', { name: 'Off' }).click();
  assert.equal(await search.getByRole('radio', { name: 'Off' }).getAttribute('aria-checked'), 'true');
  await search.getByRole('button', { name: 'Back to the default (ask)' }).waitFor();
  assert.equal(await search.getByText('(default)').count(), 0);
  await waitFor('the PUT', async () => (await sent('PUT', '/api/permissions/web_search')).length === 1);

  await search.getByRole('button', { name: 'Back to the default (ask)' }).click();
  assert.equal(await search.getByRole('radio', { name: 'Ask first' }).getAttribute('aria-checked'), 'true');
  await search.getByText('(default)').waitFor();
  await waitFor('the reset', async () => (await sent('PUT', '/api/permissions/web_search')).length === 2);
  assert.deepEqual(await sent('PUT', '/api/permissions/web_search'), [{ policy: 'off' }, { policy: null }]);

  // Refused: the toast, and the brain's own policy comes back.
  await brain.control('fail', { path: '/api/permissions/lights', method: 'PUT', status: 500, body: { detail: 'Policy store is read-only' }, times: 1 });
  const lights = row('lights');
  await lights.getByRole('radio', { name: 'Off' }).click();
  await page().getByRole('alert').filter({ hasText: "Couldn't change that permission: Policy store is read-only" }).waitFor();
  await waitFor('the brain\'s policy again', async () => (await lights.getByRole('radio', { name: 'Allow' }).getAttribute('aria-checked')) === 'true');

  await main().getByRole('searchbox', { name: 'Search tools' }).fill('LIGHTS ON');
  await waitFor('one row', async () => (await main().getByTestId('tool-row').count()) === 1);
  await main().getByRole('searchbox', { name: 'Search tools' }).fill('nothing like it');
  await main().getByText('No tools match.').waitFor();
  assert.deepEqual(app.errors, []);
});

test('an outgoing webhook: https only, at least one event, and its secret shown once, copied, then gone', async () => {
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: brain.origin });
  await page().goto(`${brain.origin}/#/settings/webhooks`);
  await main().getByText("Send Qev's events (finished tasks, computer runs, code, approvals) to Zapier, n8n or your own server.").waitFor();
  await main().getByRole('button', { name: 'New outgoing' }).click();
  const d = page().getByRole('dialog', { name: 'New outgoing webhook' });
  const create = d.getByRole('button', { name: 'Create webhook' });
  await d.getByLabel('Address').fill('http://hooks.example/qev');
  await d.getByLabel('code').check();
  await create.click();
  await d.getByText('Enter an address starting with https://').waitFor();
  await d.getByLabel('Address').fill('https://hooks.example/qev');
  await d.getByLabel('code').uncheck();
  await create.click();
  await d.getByText('Pick at least one kind of event.').waitFor();
  assert.deepEqual(await sent('POST', '/api/webhooks/outgoing'), []);

  await d.getByLabel('task done').check();
  await d.getByLabel('approval').check();
  await create.click();
  const made = page().getByRole('dialog', { name: 'Webhook created' });
  await made.getByText("It's shown once: copy it now.", { exact: false }).waitFor();
  const secret = await made.locator('code').textContent();
  assert.match(secret, /^whsec_[0-9a-f]{24}$/);
  assert.deepEqual(await sent('POST', '/api/webhooks/outgoing'), [{ url: 'https://hooks.example/qev', events: ['task_done', 'approval'] }]);
  await made.getByRole('button', { name: 'Copy' }).click();
  await made.getByRole('button', { name: 'Copied' }).waitFor();
  assert.equal(await page().evaluate(() => navigator.clipboard.readText()), secret);
  await made.getByRole('button', { name: 'Done' }).click();
  await made.waitFor({ state: 'detached' });

  const row = main().getByTestId('outgoing-row');
  await row.getByText('task_done, approval · signed').waitFor();
  const kept = await page().evaluate(() => document.documentElement.outerHTML + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  assert.equal(kept.includes(secret), false);
  // A new dialog starts empty; the secret does not come back.
  await main().getByRole('button', { name: 'New outgoing' }).click();
  const again = page().getByRole('dialog', { name: 'New outgoing webhook' });
  assert.equal(await again.getByLabel('Address').inputValue(), '');
  assert.equal((await page().content()).includes(secret), false);
  await again.getByRole('button', { name: 'Cancel' }).click();

  await row.getByRole('switch', { name: 'Send to https://hooks.example/qev' }).click();
  await waitFor('the switch saved', async () => (await sent('PATCH', '/api/webhooks/outgoing/out1')).length === 1);
  assert.deepEqual(await sent('PATCH', '/api/webhooks/outgoing/out1'), [{ enabled: false }]);
  await row.getByRole('button', { name: 'Delete this webhook' }).click();
  const ask = page().getByRole('dialog', { name: 'Delete this webhook?' });
  await ask.getByText('Qev stops sending to it.').waitFor();
  await ask.getByRole('button', { name: 'Delete' }).click();
  await page().getByRole('status').filter({ hasText: 'Webhook deleted' }).waitFor();
  await main().getByText('None yet.').nth(1).waitFor();
  assert.deepEqual(app.errors, []);
});

test('an incoming webhook: its checks, then its private address in a copy box', async () => {
  await page().goto(`${brain.origin}/#/settings/webhooks`);
  await main().getByRole('button', { name: 'New incoming' }).click();
  const d = page().getByRole('dialog', { name: 'New incoming webhook' });
  await d.getByLabel('Name').fill('GitHub deploys');
  await d.getByRole('button', { name: 'Create webhook' }).click();
  await d.getByText('Give it a name and tell Qev what to do with each call.').waitFor();
  await d.getByLabel('What Qev does with each call').fill('Tell me when a deploy fails');
  await d.getByLabel('Quietly: keep a note instead of telling me').check();
  await d.getByRole('button', { name: 'Create webhook' }).click();
  const made = page().getByRole('dialog', { name: 'Webhook created' });
  await made.getByText('Anyone with it can send Qev a message, so keep it private.', { exact: false }).waitFor();
  const url = await made.locator('code').textContent();
  await made.getByRole('button', { name: 'Done' }).click();
  const row = main().getByTestId('incoming-row');
  await row.getByText('Quiet').waitFor();
  await row.getByText('No calls yet').waitFor();
  assert.equal(await row.locator('code').textContent(), url);
  assert.deepEqual(await sent('POST', '/api/webhooks/incoming'), [{ name: 'GitHub deploys', instruction: 'Tell me when a deploy fails', quiet: true }]);
  assert.deepEqual(app.errors, []);
});

test('an older brain without webhooks says so; a failed permissions load offers to try again', async () => {
  await brain.control('fail', { path: '/api/webhooks', status: 404 });
  await page().goto(`${brain.origin}/#/settings/webhooks`);
  await main().getByText("This brain doesn't support webhooks yet").waitFor();
  await main().getByText('Update the Qev brain to the latest version, then reload.').waitFor();

  await brain.control('fail', { path: '/api/permissions', status: 500, body: { detail: 'Tool registry offline' }, times: 1 });
  await page().goto(`${brain.origin}/#/settings/permissions`);
  await main().getByText("Couldn't load permissions").waitFor();
  await main().getByText('Tool registry offline').waitFor();
  await main().getByRole('button', { name: 'Try again' }).click();
  await main().getByText('No tools yet.').waitFor();
  assert.deepEqual(app.errors, []);
});

test('an outgoing webhook made after its dialog was cancelled still shows its secret once', async () => {
  await page().goto(`${brain.origin}/#/settings/webhooks`);
  await main().getByRole('button', { name: 'New outgoing' }).click();
  const d = page().getByRole('dialog', { name: 'New outgoing webhook' });
  await d.getByLabel('Address').fill('https://hooks.example/qev');
  await d.getByRole('checkbox', { name: 'task done' }).check();
  await brain.control('delay', { path: '/api/webhooks/outgoing', method: 'POST', hold: true, times: 1 });
  await d.getByRole('button', { name: 'Create webhook' }).click();
  await waitFor('the create sent', async () => (await brain.received()).some((r) => r.method === 'POST' && r.path === '/api/webhooks/outgoing'));
  await d.getByRole('button', { name: 'Cancel' }).click();
  await waitFor('closed', async () => (await d.count()) === 0);
  await brain.control('release', {});
  const created = page().getByRole('dialog', { name: 'Webhook created' });
  await created.getByText("It's shown once: copy it now.", { exact: false }).waitFor();
  assert.match(await created.locator('code').innerText(), /\S{8,}/);
  await created.getByRole('button', { name: 'Done' }).click();
  await main().getByTestId('outgoing-row').getByText('https://hooks.example/qev').waitFor();
  assert.deepEqual(app.errors, []);
});
