import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'downloads-double-'));
let child;
let origin;

before(async () => {
  mkdirSync(join(dir, 'root', 'scripts'), { recursive: true });
  writeFileSync(join(dir, 'root', 'scripts', 'install.sh'), 'echo hi\n');
  writeFileSync(join(dir, 'secret'), 'outside the root');
  writeFileSync(join(dir, 'answers.json'), JSON.stringify({ '/old': { status: 302, location: '/scripts/install.sh' } }));
  child = spawn(process.execPath, [SERVER, '--root', join(dir, 'root'), '--answers', join(dir, 'answers.json'),
    '--record', join(dir, 'requests.jsonl')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/listening (\d+)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`download double ended (${code})`)));
  });
  origin = `http://127.0.0.1:${port}`;
});

after(() => {
  child?.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
});

test('serves files under its root, answers as told, and records every request', async () => {
  const file = await fetch(`${origin}/scripts/install.sh`);
  assert.equal(file.status, 200);
  assert.equal(await file.text(), 'echo hi\n');

  const moved = await fetch(`${origin}/old`, { redirect: 'manual' });
  assert.equal(moved.status, 302);
  assert.equal(moved.headers.get('location'), '/scripts/install.sh');

  for (const path of ['/scripts/missing.sh', '/scripts', '/..%2fsecret']) {
    const res = await fetch(`${origin}${path}`);
    assert.equal(res.status, 404, path);
  }

  // Answers are read again at every request.
  writeFileSync(join(dir, 'answers.json'), JSON.stringify({ '/scripts/install.sh': { status: 503 } }));
  assert.equal((await fetch(`${origin}/scripts/install.sh`)).status, 503);

  const paths = readFileSync(join(dir, 'requests.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l).path);
  assert.deepEqual(paths, ['/scripts/install.sh', '/old', '/scripts/missing.sh', '/scripts', '/..%2fsecret',
    '/scripts/install.sh']);
});
