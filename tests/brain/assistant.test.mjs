// The brain double's settings, memory, notes, voice profiles and skills (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrainDouble, apiCall } from './socket-test-util.mjs';

const srv = useBrainDouble();
const call = (method, path, body) => apiCall(srv.origin, method, path, body);

test('a settings PUT names only the keys whose value changed, and a bad seed changes nothing', async () => {
  await srv.control('assistant', { settings: { follow_up_seconds: 8, stop_phrases: 'stop' } });
  const put = await call('PUT', '/api/settings', { follow_up_seconds: 8, stop_phrases: 'stop, thanks', voice_id: 'v2' });
  assert.deepEqual(put.json.changed, ['stop_phrases', 'voice_id']);
  assert.equal((await call('GET', '/api/status')).json.settings.stop_phrases, 'stop, thanks');
  assert.equal((await call('PUT', '/api/settings', [1])).status, 422);

  assert.equal((await srv.control('assistant', { memory: [], skills: {} })).status, 400);
  assert.deepEqual((await call('GET', '/api/skills')).json, []);
});

test('facts, notes and profiles: made, changed, searched and removed; unknown ones 404', async () => {
  await srv.control('assistant', {
    conversations: [{ id: 'c1', summary: 'Garden beds', channel: 'voice' }, { summary: 'Kettle', channel: 'chat' }],
    voice_profiles: [{ name: 'Ana Lima', samples: 3 }],
  });
  assert.equal((await call('POST', '/api/memory', { text: ' ' })).status, 422);
  const fact = (await call('POST', '/api/memory', { text: ' black coffee ' })).json;
  assert.equal(fact.text, 'black coffee');
  assert.equal((await call('PUT', `/api/memory/${fact.id}`, { text: 'tea' })).json.text, 'tea');
  assert.equal((await call('DELETE', `/api/memory/${fact.id}`)).status, 204);
  assert.equal((await call('DELETE', `/api/memory/${fact.id}`)).status, 404);

  assert.deepEqual((await call('GET', '/api/conversations?q=KETTLE')).json.map((n) => n.summary), ['Kettle']);
  assert.equal((await call('DELETE', '/api/conversations/c1')).status, 204);
  assert.equal((await call('DELETE', '/api/conversations/c1')).status, 404);
  assert.equal((await call('DELETE', '/api/voice-profiles/Ana%20Lima')).status, 204);
  assert.deepEqual((await call('GET', '/api/voice-profiles')).json, []);
});

test('skills: a PUT to the old name renames, a taken name is refused, tidying archives the unused', async () => {
  await srv.control('assistant', {
    skills: [
      { name: 'a', description: 'A', body: '', triggers: [], created_by: 'owner', uses: 2, archived: false },
      { name: 'b', description: 'B', body: '', triggers: [], created_by: 'qev', uses: 0, archived: false },
    ],
  });
  const skill = { description: 'A2', body: 'x', triggers: ['go'] };
  assert.equal((await call('PUT', '/api/skills/a', { ...skill, name: 'b' })).status, 409);
  assert.equal((await call('PUT', '/api/skills/a', { ...skill, name: 'c' })).json.name, 'c');
  assert.equal((await call('PUT', '/api/skills/new', { ...skill })).status, 422);
  assert.deepEqual((await call('POST', '/api/skills/curate')).json, { archived: ['b'] });
  assert.deepEqual((await call('GET', '/api/skills')).json.map((s) => s.name), ['c']);
  assert.deepEqual((await call('GET', '/api/skills?archived=true')).json.map((s) => [s.name, s.archived]), [['c', false], ['b', true]]);
});
