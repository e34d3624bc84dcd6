// The brain double's garbled answers: records whose fields take values of the wrong type
// (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrainDouble, apiCall } from './socket-test-util.mjs';
import { HUGE, VARIANTS, WRONG } from './garble.mjs';

const srv = useBrainDouble();
const call = (method, path, body) => apiCall(srv.origin, method, path, body);

const TASKS = [
  { id: 't1', instruction: 'Compare desks', status: 'done', created: 1000 },
  { id: 't2', instruction: 'Book a table', status: 'failed', created: 2000 },
];

test('a list answer carries every wrong value in every field, with its keys kept unique', async () => {
  await srv.control('seed', { tasks: TASKS });
  assert.equal((await srv.control('garble', { path: '/api/tasks' })).status, 200);
  const list = (await call('GET', '/api/tasks')).json;
  const records = list.filter((r) => r && typeof r === 'object' && !Array.isArray(r));
  assert.equal(records.length, 2 * VARIANTS);
  assert.deepEqual(list.slice(records.length), [null, 'Plans', 42], 'entries that are no records at all follow');
  for (const field of ['instruction', 'status', 'created']) {
    const values = records.slice(0, VARIANTS).map((r) => r[field]);
    assert.ok(values.includes(TASKS[0][field]), `${field} is kept in one copy`);
    for (const wrong of WRONG) assert.ok(values.some((v) => JSON.stringify(v) === JSON.stringify(wrong)), `${field} gets ${JSON.stringify(wrong).slice(0, 20)}`);
  }
  assert.equal(records.filter((r) => r.status === HUGE).length, 2);
  // Every copy but the first keeps its key, made unique.
  assert.deepEqual(records.slice(1, 3).map((r) => r.id), ['t1~1', 't1~2']);

  // Other routes, and writes, are left alone; "off" ends it.
  assert.deepEqual((await call('GET', '/api/inbox')).json, []);
  assert.equal((await call('POST', '/api/tasks', { instruction: 'Write it down' })).json.instruction, 'Write it down');
  await srv.control('garble', { off: true });
  assert.equal((await call('GET', '/api/tasks')).json.length, 3);
});

test('a single record gives each field each wrong value over the rounds; failures stay as they are', async () => {
  await srv.control('notes', { notes: [{ path: 'Home.md', content: '# Home' }] });
  const seen = { path: new Set(), content: new Set() };
  for (let round = 0; round < VARIANTS; round++) {
    await srv.control('garble', { round });
    const note = (await call('GET', '/api/notes/file?path=Home.md')).json;
    for (const f of Object.keys(seen)) seen[f].add(JSON.stringify(note[f]));
  }
  for (const f of Object.keys(seen)) assert.equal(seen[f].size, VARIANTS, f);
  assert.deepEqual((await call('GET', '/api/notes/file?path=Gone.md')).json, { detail: 'Note not found' });
  assert.equal((await srv.control('garble', { round: -1 })).status, 400);
});
