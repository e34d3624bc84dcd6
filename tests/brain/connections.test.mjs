// The brain double's connections, permissions, webhooks, usage and logs (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrainDouble, apiCall } from './socket-test-util.mjs';

const srv = useBrainDouble();

const call = (method, path, body) => apiCall(srv.origin, method, path, body);

test('a policy is changed and reset to its default; unknown tools and policies are refused', async () => {
  await srv.control('connections', { permissions: [{ tool: 'web search', description: 'd', source: 'own', policy: 'ask', default: 'ask' }] });
  const path = `/api/permissions/${encodeURIComponent('web search')}`;
  assert.equal((await call('PUT', path, { policy: 'always' })).status, 422);
  assert.equal((await call('PUT', '/api/permissions/nope', { policy: 'off' })).status, 404);
  assert.equal((await call('PUT', path, { policy: 'off' })).json.policy, 'off');
  assert.equal((await call('PUT', path, { policy: null })).json.policy, 'ask');
  assert.equal((await call('GET', '/api/permissions')).json.tools[0].policy, 'ask');
});

test('an outgoing webhook needs https and known events; its secret is answered once and never listed', async () => {
  assert.equal((await call('POST', '/api/webhooks/outgoing', { url: 'http://x.example', events: ['code'] })).status, 422);
  assert.equal((await call('POST', '/api/webhooks/outgoing', { url: 'https://x.example', events: ['nope'] })).status, 422);
  const made = (await call('POST', '/api/webhooks/outgoing', { url: 'https://x.example', events: ['code'] })).json;
  assert.match(made.secret, /^whsec_/);
  const listed = (await call('GET', '/api/webhooks')).json;
  assert.equal(JSON.stringify(listed).includes(made.secret), false);
  assert.equal((await call('PATCH', `/api/webhooks/outgoing/${made.id}`, { enabled: false })).json.secret, undefined);
  assert.equal((await call('DELETE', `/api/webhooks/outgoing/${made.id}`)).status, 204);
  assert.equal((await call('POST', '/api/webhooks/incoming', { name: 'x' })).status, 422);
  assert.match((await call('POST', '/api/webhooks/incoming', { name: 'x', instruction: 'y' })).json.url, /^https:/);
});

test('logs by level, search and after; usage by days', async () => {
  await srv.control('logs', { lines: [{ level: 'DEBUG', text: 'a' }, { level: 'ERROR', text: 'disk full' }, { level: 'INFO', text: 'b', source: 'voice' }] });
  const seqs = async (q) => (await call('GET', `/api/logs?${q}`)).json.map((l) => l.seq);
  assert.deepEqual(await seqs('level=INFO&limit=500'), [2, 3]);
  assert.deepEqual(await seqs('level=DEBUG&limit=500&after=2'), [3]);
  assert.deepEqual(await seqs('level=DEBUG&limit=1'), [3]);
  assert.deepEqual(await seqs('level=DEBUG&q=VOICE'), [3]);
  await srv.control('usage', { days: { 7: { total_cost: 1.5 } } });
  assert.equal((await call('GET', '/api/usage?days=7')).json.total_cost, 1.5);
  assert.equal((await call('GET', '/api/usage?days=30')).json.total_calls, 0);
});

test('apps, connectors and MCP servers: sign-in addresses, switches, kept keys shown only as previews, and scripted answers', async () => {
  await srv.control('seed', { apps: { configured: true, apps: [{ slug: 'gmail', name: 'Gmail', connected: true, enabled: true }] } });
  assert.match((await call('POST', '/api/apps/gmail/connect')).json.url, /^https:\/\//);
  assert.equal((await call('POST', '/api/apps/nope/connect')).status, 404);
  assert.equal((await call('PATCH', '/api/apps/gmail', { enabled: 'no' })).status, 422);
  assert.equal((await call('PATCH', '/api/apps/gmail', { enabled: false })).json.enabled, false);

  await srv.control('connections', {
    connectors: [{ slug: 'gh', fields: [{ key: 'id' }, { key: 'secret', secret: true }] }],
    connector_answers: { gh: { next: 'signin', url: 'https://gh.example' } },
  });
  assert.equal((await call('POST', '/api/connectors/gh', {})).status, 422);
  assert.deepEqual((await call('POST', '/api/connectors/gh', { values: { secret: 'abcdef1234', id: ' ' } })).json, { next: 'signin', url: 'https://gh.example' });
  const [gh] = (await call('GET', '/api/connectors')).json;
  assert.deepEqual(gh.fields, [{ key: 'id' }, { key: 'secret', secret: true, set: true, preview: '…1234' }]);

  assert.equal((await call('POST', '/api/mcp-servers', { name: 'x' })).status, 422);
  const s = (await call('POST', '/api/mcp-servers', { name: 'Linear', url: 'https://l.example', headers: { A: 'b' } })).json;
  assert.deepEqual([s.status, s.tools.length], ['ok', 2]);
  await srv.control('connections', { mcp_answer: { status: 'error', error: 'refused' } });
  assert.deepEqual((await call('POST', `/api/mcp-servers/${s.id}/test`)).json, { status: 'error', tools: [], error: 'refused' });
  assert.equal((await call('PATCH', `/api/mcp-servers/${s.id}`, { enabled: false })).json.enabled, false);
  assert.equal((await call('DELETE', `/api/mcp-servers/${s.id}`)).status, 204);
  assert.deepEqual((await call('GET', '/api/mcp-servers')).json, []);
  assert.equal((await srv.control('connections', { nope: [] })).status, 400);
});
