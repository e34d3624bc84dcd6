// The brain double's note vault as the notes view uses it (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrainDouble, apiCall } from './socket-test-util.mjs';

const srv = useBrainDouble();
const { control } = srv;

const call = (method, path, body) => apiCall(srv.origin, method, path, body);
const file = (path) => call('GET', `/api/notes/file?path=${encodeURIComponent(path)}`);

test('the vault: tree, notes with their links both ways, create, save, delete, search and resolve', async () => {
  await control('notes', {
    today: 'Daily/2026-06-10.md',
    notes: [
      { path: 'Home.md', content: 'See [[Garden plan]] and [[Nowhere|x]].' },
      { path: 'Projects/Garden plan.md', content: '# Garden\nTomatoes', modified: 100 },
    ],
  });
  const index = (await call('GET', '/api/notes')).json;
  assert.equal(index.today, 'Daily/2026-06-10.md');
  assert.deepEqual(index.tree.map((e) => [e.path, e.kind]), [['Projects', 'folder'], ['Home.md', 'note'], ['Projects/Garden plan.md', 'note']]);

  const home = (await file('Home.md')).json;
  assert.deepEqual(home.links, ['Garden plan', 'Nowhere']);
  const garden = (await file('Projects/Garden plan.md')).json;
  assert.deepEqual([garden.name, garden.modified, garden.backlinks.map((b) => b.path)], ['Garden plan', 100, ['Home.md']]);

  assert.equal((await file('Daily/2026-06-10.md')).status, 404);
  assert.equal((await call('POST', '/api/notes/file', { path: 'Daily/2026-06-10.md', content: '# Today' })).status, 204);
  assert.equal((await call('POST', '/api/notes/file', { path: 'Daily/2026-06-10.md', content: 'again' })).status, 409);
  assert.equal((await call('PUT', '/api/notes/file', { path: 'Daily/2026-06-10.md', content: 'tomatoes later' })).status, 204);
  assert.equal((await file('Daily/2026-06-10.md')).json.content, 'tomatoes later');
  for (const path of ['../x.md', '/abs.md', 'no-suffix', 'a//b.md']) {
    assert.equal((await call('POST', '/api/notes/file', { path, content: '' })).status, 400, path);
  }

  const hits = (await call('GET', '/api/notes/search?q=tomatoes')).json.map((h) => h.path);
  assert.deepEqual(hits, ['Projects/Garden plan.md', 'Daily/2026-06-10.md']);
  assert.deepEqual((await call('GET', '/api/notes/resolve?name=garden%20PLAN')).json, { path: 'Projects/Garden plan.md' });
  assert.deepEqual((await call('GET', '/api/notes/resolve?name=Nowhere')).json, {});

  assert.equal((await call('DELETE', '/api/notes/file?path=Home.md')).status, 204);
  assert.equal((await call('DELETE', '/api/notes/file?path=Home.md')).status, 404);
});

test('a move renames the note and rewrites the links to it, keeping their labels; 404 and 409', async () => {
  await control('notes', {
    notes: [
      { path: 'a.md', content: '[[Plan]], [[plan|the plan]], [[Planner]] `x`' },
      { path: 'Plan.md', content: 'plan' },
      { path: 'Other.md', content: '' },
    ],
  });
  assert.equal((await call('POST', '/api/notes/move', { from: 'Plan.md', to: 'Other.md' })).status, 409);
  assert.equal((await call('POST', '/api/notes/move', { from: 'Gone.md', to: 'G.md' })).status, 404);
  assert.equal((await call('POST', '/api/notes/move', { from: 'Plan.md', to: 'Work/Roadmap.md' })).status, 204);
  assert.equal((await file('Plan.md')).status, 404);
  assert.equal((await file('Work/Roadmap.md')).json.content, 'plan');
  assert.equal((await file('a.md')).json.content, '[[Roadmap]], [[Roadmap|the plan]], [[Planner]] `x`');
});
