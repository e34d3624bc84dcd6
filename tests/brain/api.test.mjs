// The brain API the web front end uses: the status and system records, the chat list and
// its mutations, the shared lists, and the events the brain sends its web clients
// (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, openPeer, opened, useBrainDouble } from './socket-test-util.mjs';

const srv = useBrainDouble();
const { control } = srv;
const AUTH = { Authorization: 'Bearer secret' };

async function call(method, path, body, headers = AUTH) {
  const res = await fetch(srv.origin + path, {
    method,
    headers: body === undefined ? headers : { ...headers, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, json, text, headers: res.headers };
}

// A web client of the events stream, with the identity pairs the front end sends.
const IDENTITY = 'client=web&cid=tab-1&name=Chrome%20on%20Linux&platform=Linux';
async function webClient(token = 'secret', identity = IDENTITY) {
  const c = await opened(openPeer(`ws://127.0.0.1:${srv.port}/api/events?${identity}&token=${token}`));
  c.events = (type) => c.seen.filter((s) => s[0] === 'text').map((s) => JSON.parse(s[1])).filter((e) => !type || e.type === type);
  return c;
}

test('the status record is live: settings, models, voice devices and recent history', async () => {
  assert.equal((await call('GET', '/api/status', undefined, {})).status, 401);
  const web = await webClient();
  await control('device', { name: 'kitchen', connected: true });
  await control('device', { name: 'kitchen', state: 'listening' });
  await control('events/emit', { event: { type: 'assistant', text: 'Hello' } });
  await control('events/emit', { event: { type: 'heartbeat' } });

  const { json } = await call('GET', '/api/status');
  assert.equal(json.ok, true);
  assert.equal(json.options.claude_models['claude-opus-4-1'], 'Claude Opus 4.1 (best)');
  assert.equal(typeof json.settings, 'object');
  assert.deepEqual(json.devices.map((d) => [d.name, d.state]), [['kitchen', 'listening']]);
  assert.deepEqual(json.history.map((e) => e.type), ['device', 'state', 'assistant']);
  assert.ok(json.history.every((e) => typeof e.at === 'number'));
  await until(() => web.events('assistant').length === 1, 'the emitted event');
  assert.deepEqual(web.events('state')[0], { type: 'state', device: 'kitchen', state: 'listening', at: json.history[1].at });

  await control('device', { name: 'kitchen', connected: false });
  assert.deepEqual((await call('GET', '/api/status')).json.devices, []);

  // A scripted answer still wins until the reset.
  await control('status', { code: 503, body: { detail: 'down' } });
  assert.equal((await call('GET', '/api/status')).status, 503);
  await control('reset');
  assert.deepEqual((await call('GET', '/api/status')).json.history, []);

  for (const body of [{}, { name: 'x', state: 3 }]) assert.equal((await control('device', body)).status, 400);
});

test('the system record counts what the brain holds and follows the brain clock', async () => {
  await control('system', { owner: 'Bea Costa' });
  await control('seed', { computers: [{ id: 'c1', name: 'Studio', online: true }] });
  await control('clock', { now: 1_700_000_000 });
  const { json } = await call('GET', '/api/system');
  assert.equal(json.owner, 'Bea Costa');
  assert.equal(json.computers, 1);
  assert.ok(Math.abs(json.started + json.uptime_seconds - 1_700_000_000) < 5);
  assert.equal((await call('GET', '/api/system', undefined, {})).status, 401);
  assert.equal((await control('clock', { now: 'soon' })).status, 400);
});

test('chats: list by recency, rename and pin with checks, export, delete; each change is told', async () => {
  const web = await webClient();
  await control('seed', {
    chats: [
      { id: 'old', title: 'Old one', updated: 100, preview: 'bye', count: 4 },
      { id: 'a/b', title: 'Slashed', updated: 300, pinned: true },
      { id: 'new', title: 'Newest', updated: 200, messages: [{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'hello' }] },
    ],
  });
  const list = (await call('GET', '/api/chats')).json;
  assert.deepEqual(list.map((c) => [c.id, c.pinned, c.count, c.preview]), [
    ['a/b', true, 0, ''],
    ['new', false, 2, 'hello'],
    ['old', false, 4, 'bye'],
  ]);
  assert.deepEqual((await call('GET', '/api/chats/new')).json.messages.map((m) => m.role), ['user', 'assistant']);

  const renamed = await call('PATCH', `/api/chats/${encodeURIComponent('a/b')}`, { title: '  Trip plans  ' });
  assert.deepEqual([renamed.status, renamed.json.title], [200, 'Trip plans']);
  assert.equal((await call('PATCH', '/api/chats/old', { pinned: true })).json.pinned, true);
  const bad = await call('PATCH', '/api/chats/old', { title: ' ', pinned: 'yes' });
  assert.equal(bad.status, 422);
  assert.deepEqual(bad.json.detail.map((d) => d.msg), ['A title is 1 to 120 characters', 'pinned is true or false']);
  assert.equal((await call('PATCH', '/api/chats/old', { title: 'x'.repeat(121) })).status, 422);
  assert.equal((await call('PATCH', '/api/chats/nope', { pinned: true })).status, 404);

  const exported = await call('GET', `/api/chats/${encodeURIComponent('a/b')}/export`, undefined, { ...AUTH, Origin: 'orvel://localhost' });
  assert.equal(exported.headers.get('content-disposition'), `attachment; filename="export.json"; filename*=UTF-8''Trip%20plans.json`);
  assert.match(exported.headers.get('access-control-expose-headers'), /Content-Disposition/);
  assert.equal(exported.json.id, 'a/b');

  assert.equal((await call('DELETE', '/api/chats/old')).status, 204);
  assert.equal((await call('DELETE', '/api/chats/old')).status, 404);
  assert.deepEqual((await call('GET', '/api/chats')).json.map((c) => c.id), ['a/b', 'new']);

  await until(() => web.events('chat').length === 4, 'four chat events');
  assert.deepEqual(web.events('chat').map((e) => [e.id, e.deleted]), [
    [undefined, undefined], // the seed
    ['a/b', undefined],
    ['old', undefined],
    ['old', true],
  ]);
});

test('a message runs the chat until its answer ends, then the answer is its preview', async () => {
  await control('clock', { now: 5000 });
  const web = await webClient();
  const { json: chat } = await call('POST', '/api/chats', { title: 'Q' });
  await control('reply', { events: [{ data: { type: 'delta', text: 'Hi ' } }, { data: { type: 'delta', text: 'there' }, delay: 150 }] });
  const answer = call('POST', `/api/chats/${chat.id}/messages`, { text: 'hello' });
  await until(async () => (await call('GET', '/api/chats')).json[0].running, 'the chat to run');
  await answer;
  const [done] = (await call('GET', '/api/chats')).json;
  assert.deepEqual([done.running, done.count, done.preview], [false, 2, 'Hi there']);
  assert.ok(done.updated >= 5000 && done.updated < 5010);
  await until(() => web.events('chat').length === 3, 'created, running, answered');
});

test('the shared lists: fallbacks, seeding with its events, and the mutations', async () => {
  const empty = {
    '/api/computer-runs': [],
    '/api/tasks': [],
    '/api/inbox': [],
    '/api/schedule': [],
    '/api/computers': [],
    '/api/apps': { configured: true, apps: [] },
    '/api/code': { available: true, where: 'this computer', repos: [], agents: [] },
    '/api/approvals': { pending: [], recent: [] },
    '/api/alarms': [],
  };
  for (const [path, value] of Object.entries(empty)) {
    assert.deepEqual((await call('GET', path)).json, value, path);
    assert.equal((await call('GET', path, undefined, {})).status, 401, path);
  }

  const web = await webClient();
  await control('seed', {
    runs: [{ id: 'r1', computer_id: 'c1', status: 'running' }, { id: 'r2', computer_id: 'c2', status: 'done' }],
    tasks: [{ id: 't1', status: 'failed', instruction: 'Backup' }],
    inbox: [{ id: 1, text: 'Milk' }],
    alarms: [{ id: 'a1', label: 'Wake', time: '07:00' }, { id: 'a2', label: 'Tea', time: '07:05' }],
  });
  await until(() => web.events().some((e) => e.type === 'alarm'), 'the seed events');
  assert.deepEqual(web.events().filter((e) => e.type !== 'presence').map((e) => e.type), ['computer_run', 'task', 'notification', 'alarm']);
  assert.equal(web.events('notification')[0].text, 'Milk');
  assert.deepEqual((await call('GET', '/api/computer-runs?computer=c2')).json.map((r) => r.id), ['r2']);

  assert.equal((await call('DELETE', '/api/inbox')).status, 204);
  assert.deepEqual((await call('GET', '/api/inbox')).json, []);
  assert.equal((await call('DELETE', '/api/tasks/t1')).status, 204);
  assert.equal((await call('DELETE', '/api/tasks/t1')).status, 404);

  assert.equal((await call('POST', '/api/alarms/snooze', { id: 'a1', minutes: 9 })).status, 200);
  assert.equal((await call('POST', '/api/alarms/snooze', { id: 'a2', minutes: 0 })).status, 422);
  assert.equal((await call('POST', '/api/alarms/stop', { id: 'a1' })).status, 404);
  assert.equal((await call('POST', '/api/alarms/stop', { id: 'a2' })).status, 200);
  await until(() => web.events('alarm').length === 3, 'the alarm events');
  assert.deepEqual(web.events('alarm').map((e) => e.ringing.map((a) => a.id)), [['a1', 'a2'], ['a2'], []]);

  for (const body of [{ chats: {} }, { runs: {} }, { approvals: [] }, { nonsense: [] }]) {
    assert.equal((await control('seed', body)).status, 400, JSON.stringify(body));
  }
});

test('web clients: a wrong code opens and closes with 4401, a new code turns them away, presence', async () => {
  const wrong = await webClient('nope');
  assert.deepEqual((await wrong.closed()).slice(1), [4401, 'Wrong access code']);

  const a = await webClient();
  const other = await opened(openPeer(`ws://127.0.0.1:${srv.port}/api/events?token=secret`)); // no identity: the desktop
  await until(() => a.events('presence').length === 1, 'presence on open');
  const b = await webClient('secret', 'client=mobile&cid=ph-1&name=iPhone%20app&platform=iPhone');
  await until(() => a.events('presence').length === 2, 'presence when another joins');
  const surfaces = a.events('presence')[1].surfaces;
  assert.deepEqual(surfaces.map((s) => [s.id, s.kind, s.name, s.detail]), [
    ['cloud', 'cloud', 'Qev', ''],
    ['tab-1', 'web', 'Chrome on Linux', 'Linux'],
    ['ph-1', 'mobile', 'iPhone app', 'iPhone'],
  ]);
  assert.deepEqual(a.events('presence')[1].counts, { cloud: 1, web: 1, mobile: 1 });
  assert.equal(other.seen.length, 0);

  await control('token', { token: 'fresh' });
  assert.deepEqual((await a.closed()).slice(1), [4401, 'stale token']);
  assert.deepEqual((await b.closed()).slice(1), [4401, 'stale token']);
  assert.equal(other.ws.readyState, other.ws.OPEN);
  other.ws.close();
});

// Reads a stream of server-sent events until it ends: the parsed data objects.
async function events(res) {
  const text = await res.text();
  return text.split('\n\n').filter((b) => b.startsWith('data: ')).map((b) => JSON.parse(b.slice(6)));
}

test('an answer runs on the brain: a second client attaches from its start, stop ends it, a message meanwhile gets 409', async () => {
  const web = await webClient();
  const { json: chat } = await call('POST', '/api/chats', { model: 'claude-opus-4-1' });
  const path = `/api/chats/${chat.id}`;
  assert.equal((await fetch(`${srv.origin}${path}/stream`, { headers: AUTH })).status, 204);
  await control('reply', {
    events: [{ data: { type: 'delta', text: 'Part one. ' } }, { data: { type: 'tool_start', id: 't1', name: 'web_search', input: { q: 'x' } } }],
    hold: true,
  });
  const sender = new AbortController();
  const sent = await fetch(`${srv.origin}${path}/messages`, {
    method: 'POST',
    headers: { ...AUTH, 'Content-Type': 'application/json' },
    body: JSON.stringify({ text: 'go', images: [{ data: 'aGk=', mime: 'image/png' }], files: [{ data: 'eA==', mime: 'text/plain', name: 'a.txt' }] }),
    signal: sender.signal,
  });
  assert.equal(sent.status, 200);
  await until(async () => (await call('GET', '/__control/chats')).json[0].running, 'running');
  sender.abort(); // the sender leaves; the answer goes on

  const attached = fetch(`${srv.origin}${path}/stream`, { headers: AUTH });
  assert.equal((await call('POST', `${path}/messages`, { text: 'more' })).status, 409);
  await until(async () => (await call('GET', '/__control/chats')).json[0].attaches === 2, 'attached');
  assert.deepEqual((await call('POST', `${path}/stop`, {})).json, { ok: true, stopped: true });
  const seen = await events(await attached);
  assert.deepEqual(seen.map((e) => e.type), ['delta', 'tool_start', 'done']);
  assert.deepEqual([seen[2].message.error, seen[2].message.model, seen[2].message.parts], ['stopped', 'claude-opus-4-1', [{ type: 'text', text: 'Part one. ' }]]);

  const record = (await call('GET', path)).json;
  assert.equal(record.running, false);
  assert.deepEqual(record.messages.map((m) => [m.role, m.images, m.files, m.error]), [
    ['user', 1, ['a.txt'], undefined],
    ['assistant', undefined, undefined, 'stopped'],
  ]);
  const [kept] = (await call('GET', '/__control/chats')).json;
  assert.deepEqual(kept.messages.map((m) => [m.text, m.status, m.stream, m.images.length, m.files.map((f) => f.name)]), [
    ['go', 200, 'aborted', 1, ['a.txt']],
    ['more', 409, null, 0, []],
  ]);
  await until(() => web.events('chat').some((e) => e.event === 'done'), 'the done event');
  assert.deepEqual(web.events('chat').filter((e) => e.event).map((e) => [e.chat, e.event]), [[chat.id, 'start'], [chat.id, 'done']]);

  assert.equal((await call('PATCH', path, { model: 'claude-haiku-4-5' })).json.model, 'claude-haiku-4-5');
  assert.equal((await call('PATCH', path, { model: 3 })).status, 422);
  assert.equal((await call('POST', `${path}/messages`, { text: 'x', images: [{ data: 1 }] })).status, 422);
});

test('typed asks reach a connected device or the brain, approvals are answered once, notes are searched', async () => {
  const web = await webClient();
  await control('device', { name: 'Kitchen', connected: true });
  assert.equal((await call('POST', '/api/chat', { text: 'Lights off', device: 'Kitchen' })).status, 200);
  assert.equal((await call('POST', '/api/chat', { text: 'Hi' })).status, 200);
  assert.equal((await call('POST', '/api/chat', { text: 'x', device: 'Hall' })).status, 404);
  assert.equal((await call('POST', '/api/chat', { text: ' ' })).status, 422);
  assert.deepEqual((await call('GET', '/__control/asks')).json, [{ text: 'Lights off', device: 'Kitchen' }, { text: 'Hi', device: null }]);
  await until(() => web.events('user').length === 2, 'the typed asks told');
  assert.deepEqual(web.events('user')[0].typed, true);

  await control('seed', { approvals: { pending: [{ id: 1, tool: 'gmail' }, { id: 'b', tool: 'x', done: false }], recent: [] } });
  assert.deepEqual((await call('POST', '/api/approvals/1/approve')).json, { ok: true, done: true });
  assert.deepEqual((await call('POST', '/api/approvals/b/approve')).json, { ok: true, done: false });
  assert.equal((await call('POST', '/api/approvals/1/deny')).status, 404);
  const { json: approvals } = await call('GET', '/api/approvals');
  assert.deepEqual([approvals.pending, approvals.recent.map((a) => [a.id, a.decision])], [[], [['b', 'approved'], [1, 'approved']]]);

  await control('notes', { notes: [{ path: 'Projects/Garden.md', name: 'Garden' }, { path: 'Daily/2026-06-10.md', name: '2026-06-10' }] });
  assert.deepEqual((await call('GET', '/api/notes/search?q=gar')).json.map((n) => n.name), ['Garden']);
  assert.equal((await control('notes', { notes: [{ name: 'x' }] })).status, 400);
});
