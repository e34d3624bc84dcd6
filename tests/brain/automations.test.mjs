// The brain double's automations: scheduled items, routines and new tasks with their events
// (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until, openPeer, opened, useBrainDouble, apiCall } from './socket-test-util.mjs';

const srv = useBrainDouble();

const call = (method, path, body) => apiCall(srv.origin, method, path, body);

test('scheduled items are made, changed, run and deleted with their events; routines and tasks too', async () => {
  const web = await opened(openPeer(`ws://127.0.0.1:${srv.port}/api/events?client=web&token=secret`));
  const types = () => web.seen.filter((s) => s[0] === 'text').map((s) => JSON.parse(s[1]).type);

  assert.equal((await call('POST', '/api/schedule', { kind: 'timer', repeat: 'none', days: [] })).status, 422);
  const timer = (await call('POST', '/api/schedule', { kind: 'timer', text: '', repeat: 'none', days: [], in_minutes: 2 })).json;
  assert.equal(typeof timer.due, 'number');
  const rem = (await call('POST', '/api/schedule', { kind: 'reminder', text: 'Call', repeat: 'weekly', days: ['sat'], when: '2026-06-13 07:30' })).json;
  assert.deepEqual((await call('PATCH', `/api/schedule/${rem.id}`, { paused: true })).json.paused, true);
  assert.equal((await call('POST', `/api/schedule/${timer.id}/run`)).status, 200);
  assert.equal((await call('DELETE', `/api/schedule/${timer.id}`)).status, 204);
  assert.equal((await call('DELETE', `/api/schedule/${timer.id}`)).status, 404);
  assert.deepEqual((await call('GET', '/api/schedule')).json.map((i) => [i.id, i.when, i.paused]), [[rem.id, '2026-06-13 07:30', true]]);
  await until(() => types().filter((t) => t === 'schedule').length === 4 && types().includes('scheduled_fired'), 'the schedule events');

  assert.equal((await call('POST', '/api/routines', { phrase: ' ', instructions: 'x' })).status, 422);
  const r = (await call('POST', '/api/routines', { phrase: 'goodnight', instructions: 'Lights off' })).json;
  assert.equal((await call('PUT', `/api/routines/${r.id}`, { phrase: 'night', instructions: 'Lights off' })).json.phrase, 'night');
  assert.equal((await call('DELETE', `/api/routines/${r.id}`)).status, 204);
  assert.deepEqual((await call('GET', '/api/routines')).json, []);

  const t = (await call('POST', '/api/tasks', { instruction: 'Compare desks', done_when: 'a table' })).json;
  assert.deepEqual([t.status, t.done_when], ['running', 'a table']);
  assert.equal((await call('GET', '/api/tasks')).json[0].id, t.id);
  await until(() => types().includes('task'), 'the task event');
});
