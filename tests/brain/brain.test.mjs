// The brain double itself: other suites build on its control API, so its behaviour is
// pinned here (node --test tests/brain/).
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import https from 'node:https';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../lib/wait.mjs';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));
const AUTH = { Authorization: 'Bearer secret' };
const work = mkdtempSync(join(tmpdir(), 'brain-double-'));

function start(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/listening (\d+)/);
      if (m) resolve({ port: Number(m[1]), stop: () => child.kill('SIGTERM') });
    });
    child.on('exit', (code) => reject(new Error(`server ended (${code})`)));
  });
}

// A raw request, so that paths reach the server exactly as written.
function request(port, method, path, { headers = {}, body, tls } = {}) {
  return new Promise((resolve, reject) => {
    const lib = tls ? https : http;
    const req = lib.request({ host: '127.0.0.1', port, method, path, headers, ...(tls ?? {}) }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8');
        let json;
        try {
          json = JSON.parse(text);
        } catch {}
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body));
  });
}

let srv;
let base;
const call = (method, path, opts) => request(srv.port, method, path, opts);
const control = (name, body = {}) => call('POST', `/__control/${name}`, { body });

before(async () => {
  const dist = join(work, 'dist');
  mkdirSync(join(dist, '__desktop'), { recursive: true });
  writeFileSync(join(dist, 'index.html'), '<!doctype html><title>app</title>');
  writeFileSync(join(dist, '__desktop', 'quick.html'), '<!doctype html><title>Ask Qev</title>');
  writeFileSync(join(work, 'secret.txt'), 'outside the folder');
  srv = await start(['--dist', dist]);
  base = `http://127.0.0.1:${srv.port}`;
});
after(() => {
  srv?.stop();
  rmSync(work, { recursive: true, force: true });
});
beforeEach(() => control('reset'));

test('status, token, silence and the request log behave as the link tests expect', async () => {
  assert.equal((await call('GET', '/api/status')).status, 401);
  assert.equal((await call('GET', '/api/status', { headers: AUTH })).json.ok, true);

  await control('status', { code: 503, body: { detail: 'down' }, headers: { 'Retry-After': '1' } });
  const down = await call('GET', '/api/status', { headers: AUTH });
  assert.deepEqual([down.status, down.json, down.headers['retry-after']], [503, { detail: 'down' }, '1']);

  await control('token', { token: 'other' });
  assert.equal((await call('GET', '/api/status', { headers: AUTH })).status, 401);
  assert.equal((await call('GET', '/api/status', { headers: { Authorization: 'Bearer other' } })).status, 503);

  await control('silent', { on: true });
  const hung = await Promise.race([
    call('GET', '/api/status', { headers: AUTH }).then(() => 'answered', () => 'closed'),
    new Promise((r) => setTimeout(() => r('silent'), 300)),
  ]);
  assert.equal(hung, 'silent');

  const log = (await call('GET', '/__control/received')).json;
  assert.deepEqual(log.map((r) => [r.method, r.path]), Array(6).fill(['GET', '/api/status']));
  assert.equal(log[1].headers.authorization, 'Bearer secret');

  await control('reset');
  assert.deepEqual((await call('GET', '/__control/received')).json, []);
  assert.equal((await call('GET', '/api/status', { headers: AUTH })).status, 200);
  assert.equal((await call('POST', '/__control/status', { body: '{not json' })).status, 400);
});

test('chats take scripted ids, and messages to them stream the scripted events in order', async () => {
  await control('chat-ids', { ids: ['a/b c'] });
  const made = await call('POST', '/api/chats', { headers: AUTH, body: { title: 'T' } });
  assert.deepEqual(made.json, { id: 'a/b c', title: 'T' });
  assert.equal((await call('POST', '/api/chats', { headers: AUTH, body: {} })).json.id, 'chat-2');
  assert.equal((await call('POST', '/api/chats', { body: {} })).status, 401);

  await control('reply', {
    events: [
      { data: { type: 'delta', text: 'é' } },
      { raw: 'data: x\n\n', delay: 30 },
      { base64: Buffer.from('data: y\n\n').toString('base64') },
    ],
  });
  const sse = await call('POST', '/api/chats/a%2Fb%20c/messages', { headers: AUTH, body: { text: 'hi' } });
  assert.equal(sse.status, 200);
  assert.match(sse.headers['content-type'], /^text\/event-stream/);
  assert.equal(sse.text, 'data: {"type":"delta","text":"é"}\n\ndata: x\n\ndata: y\n\n');

  // No script queued: the question is echoed.
  const echo = await call('POST', '/api/chats/chat-2/messages', { headers: AUTH, body: { text: 'yo' } });
  assert.match(echo.text, /^data: \{"type":"delta","text":"You said: yo"\}\n\ndata: \{"type":"done"/);

  await control('reply', { status: 502 });
  await control('reply', { status: 500, body: { detail: 'boom' } });
  await control('reply', { status: 503, text: '<html>' });
  const failures = [];
  for (let i = 0; i < 3; i++) {
    const r = await call('POST', '/api/chats/chat-2/messages', { headers: AUTH, body: { text: `f${i}` } });
    failures.push([r.status, r.text]);
  }
  assert.deepEqual(failures, [[502, ''], [500, '{"detail":"boom"}'], [503, '<html>']]);

  assert.equal((await call('POST', '/api/chats/nope/messages', { headers: AUTH, body: { text: 'x' } })).status, 404);
  const chats = (await call('GET', '/__control/chats')).json;
  assert.deepEqual(
    chats.map((c) => [c.id, c.title, c.messages.map((m) => [m.text, m.status, m.stream])]),
    [
      ['a/b c', 'T', [['hi', 200, 'ended']]],
      ['chat-2', null, [['yo', 200, 'ended'], ['f0', 502, null], ['f1', 500, null], ['f2', 503, null]]],
    ],
  );
});

test('a held stream stays open until the client leaves, or until a reset', async () => {
  await call('POST', '/api/chats', { headers: AUTH, body: {} });
  const stream = async () => {
    await control('reply', { events: [{ data: { type: 'delta', text: 'a' } }], hold: true });
    const ctrl = new AbortController();
    const res = await fetch(`${base}/api/chats/chat-1/messages`, {
      method: 'POST',
      headers: AUTH,
      body: JSON.stringify({ text: 'q' }),
      signal: ctrl.signal,
    });
    const reader = res.body.getReader();
    assert.equal(new TextDecoder().decode((await reader.read()).value), 'data: {"type":"delta","text":"a"}\n\n');
    return { ctrl, reader };
  };
  const states = async () => (await call('GET', '/__control/chats')).json[0].messages.map((m) => m.stream);

  const first = await stream();
  assert.deepEqual(await states(), ['open']);
  first.ctrl.abort();
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(await states(), ['aborted']);
  // The answer goes on without its client; another message waits for it.
  const busy = await call('POST', '/api/chats/chat-1/messages', { headers: AUTH, body: { text: 'again' } });
  assert.equal(busy.status, 409);
  await call('POST', '/api/chats/chat-1/stop', { headers: AUTH, body: {} });

  const second = await stream();
  await control('reset');
  await assert.rejects(second.reader.read());
});

test('scripted endpoint failures match a method and an exact or prefix path, a number of times', async () => {
  await control('fail', { path: '/api/chats', method: 'POST', status: 429, body: { detail: 'slow down' }, times: 1 });
  await control('fail', { path: '/api/things/*', status: 500 });
  const seen = [];
  for (const [method, path] of [
    ['POST', '/api/chats'],
    ['POST', '/api/chats'],
    ['GET', '/api/things/1'],
    ['DELETE', '/api/things/x/y'],
    ['GET', '/api/thingsX'],
  ]) {
    seen.push((await call(method, path, { headers: AUTH, body: method === 'POST' ? {} : undefined })).status);
  }
  assert.deepEqual(seen, [429, 200, 500, 500, 404]);
  await control('fail', { path: '/api/chats', drop: true, times: 1 });
  await assert.rejects(call('GET', '/api/chats', { headers: AUTH }));
  assert.equal((await call('GET', '/api/chats', { headers: AUTH })).status, 200);
  assert.equal((await control('fail', { status: 500 })).status, 400);
});

test('scripted delays hold a route\'s answers until released, or a while, and may end in a failure', async () => {
  const received = async () => (await call('GET', '/__control/received')).json;
  await control('delay', { path: '/api/chats', method: 'POST', hold: true, times: 1 });
  await control('delay', { path: '/api/status', ms: 50, times: 1 });
  await control('fail', { path: '/api/status', status: 502, times: 1 });
  const held = call('POST', '/api/chats', { headers: AUTH, body: { title: 'slow' } });
  await waitFor('the held request', async () => (await received()).length === 1, 10000, 20);
  // A later request on another route is not held behind it.
  const slowFailure = await call('GET', '/api/status', { headers: AUTH });
  assert.equal(slowFailure.status, 502);
  assert.equal((await call('GET', '/api/status', { headers: AUTH })).status, 200);
  const log = await received();
  assert.deepEqual(log.map((r) => [r.method, r.path, r.answered]), [
    ['POST', '/api/chats', false],
    ['GET', '/api/status', true],
    ['GET', '/api/status', true],
  ]);
  assert.deepEqual((await control('release', { path: '/api/status' })).json, { ok: true, released: 0 });
  assert.deepEqual((await control('release', {})).json, { ok: true, released: 1 });
  assert.equal((await held).json.title, 'slow');
  assert.equal((await received())[0].answered, true);
  // Only once: the next one goes straight through.
  assert.equal((await call('POST', '/api/chats', { headers: AUTH, body: {} })).status, 200);

  // A reset ends a held request rather than leave it hanging.
  await control('delay', { path: '/api/chats', hold: true });
  const cut = call('GET', '/api/chats', { headers: AUTH });
  await waitFor('the second held request', async () => (await received()).length === 5, 10000, 20);
  await control('reset');
  assert.equal((await cut).status, 503);

  for (const bad of [{ ms: 5 }, { path: '/api/x', ms: -1 }, { path: '/api/x', times: 0 }]) {
    assert.equal((await control('delay', bad)).status, 400);
  }
});

test('CORS answers any origin, including the app scheme', async () => {
  const pre = await call('OPTIONS', '/api/chats', {
    headers: {
      Origin: 'orvel://localhost',
      'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'authorization,content-type',
    },
  });
  assert.equal(pre.status, 204);
  assert.equal(pre.headers['access-control-allow-origin'], 'orvel://localhost');
  assert.match(pre.headers['access-control-allow-headers'], /Authorization/);
  const made = await call('POST', '/api/chats', { headers: { ...AUTH, Origin: 'orvel://localhost' }, body: {} });
  assert.equal(made.headers['access-control-allow-origin'], 'orvel://localhost');
  assert.deepEqual((await call('GET', '/__control/received')).json.map((r) => r.method), ['POST']);
});

test('--dist serves the folder and nothing outside it, and never shadows the API', async () => {
  const cases = [
    ['GET', '/', 200, /<title>app<\/title>/],
    ['GET', '/__desktop/quick.html?x=1', 200, /Ask Qev/],
    ['HEAD', '/__desktop/quick.html', 200, /^$/],
    ['GET', '/missing.js', 404, /Not Found/],
    ['GET', '/../secret.txt', 404, /Not Found/],
    ['GET', '/%2e%2e/secret.txt', 404, /Not Found/],
    ['GET', '/__desktop/..%2f..%2fsecret.txt', 404, /Not Found/],
    ['GET', '/%E0%A4%A', 404, /Not Found/],
    ['GET', '/api/status', 401, /Wrong access code/],
  ];
  for (const [method, path, status, body] of cases) {
    const r = await call(method, path);
    assert.equal(r.status, status, path);
    assert.match(r.text, body, path);
  }
  assert.match((await call('GET', '/__desktop/quick.html')).headers['content-type'], /^text\/html/);
  // Files are not part of what the brain received.
  assert.deepEqual((await call('GET', '/__control/received')).json.map((r) => r.path), ['/api/status']);
});

test('HTTPS with the given certificate', (t) => {
  try {
    execFileSync('openssl', ['version']);
  } catch {
    t.skip('no openssl');
    return;
  }
  const cert = join(work, 'cert.pem');
  const key = join(work, 'key.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert,
  ], { stdio: 'ignore' });
  return (async () => {
    const tlsSrv = await start(['--tls-cert', cert, '--tls-key', key]);
    try {
      const { readFileSync } = await import('node:fs');
      const r = await request(tlsSrv.port, 'GET', '/api/status', { headers: AUTH, tls: { ca: readFileSync(cert) } });
      assert.deepEqual([r.status, r.json.ok], [200, true]);
    } finally {
      tlsSrv.stop();
    }
  })();
});
