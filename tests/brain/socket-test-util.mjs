// Fixtures the link and events tests share: polling, the control calls, a WebSocket peer
// that records what it receives, and a raw handshake ws would not send.
import assert from 'node:assert/strict';
import http from 'node:http';
import { before, after, beforeEach } from 'node:test';
import { WebSocket } from 'ws';
import { spawnBrain } from './launch.mjs';
import { sleep, waitFor, within } from '../lib/wait.mjs';

export { sleep };

// Polls until fn gives something truthy.
export const until = (fn, what = 'condition', ms = 3000) => waitFor(what, fn, ms, 10);

// A brain double for the tests of one file, reset before each: `origin` and `port` once started,
// and `control(name, body)` as postControl.
export function useBrainDouble() {
  const srv = { control: (name, body) => postControl(srv.origin, name, body) };
  before(async () => {
    const started = await spawnBrain();
    srv.origin = started.origin;
    srv.port = started.port;
    srv.stop = started.stop;
  });
  after(() => srv.stop?.());
  beforeEach(() => srv.control('reset'));
  return srv;
}

// A request to the brain's API at origin with the access code: {status, json}.
export async function apiCall(origin, method, path, body, token = 'secret') {
  const res = await fetch(origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, json: text ? JSON.parse(text) : undefined };
}

// POSTs a control of the brain at origin: {status, json}.
export async function postControl(origin, name, body = {}) {
  const res = await fetch(`${origin}/__control/${name}`, { method: 'POST', body: JSON.stringify(body) });
  return { status: res.status, json: await res.json() };
}

// A peer: the socket, what it received, and how its handshake ended (101, an HTTP
// status, or an error text). With pings, protocol pings and pongs are in `seen` too.
export function openPeer(url, { headers = {}, pings = false } = {}) {
  const ws = new WebSocket(url, { headers });
  const c = { ws, seen: [], body: '' };
  ws.on('message', (d, binary) => c.seen.push(binary ? ['binary', d.toString('base64')] : ['text', d.toString()]));
  if (pings) {
    ws.on('ping', (d) => c.seen.push(['ping', d.toString()]));
    ws.on('pong', (d) => c.seen.push(['pong', d.toString()]));
  }
  ws.on('close', (code, reason) => c.seen.push(['close', code, reason.toString()]));
  ws.on('error', () => {});
  c.outcome = new Promise((resolve) => {
    ws.once('open', () => resolve(101));
    ws.once('unexpected-response', (req, res) => {
      res.on('data', (d) => (c.body += d));
      res.on('end', () => {
        resolve(res.statusCode);
        req.destroy();
      });
    });
    ws.once('error', (e) => resolve(`error: ${e.message}`));
  });
  c.closed = () => until(() => c.seen.find((s) => s[0] === 'close'), 'the close');
  return c;
}

// The peer once its handshake succeeded.
export async function opened(c) {
  assert.equal(await c.outcome, 101);
  return c;
}

// The outcome, or 'no answer' when none comes in time.
export const answered = (c, ms = 300) => within(c.outcome, ms, 'no answer');

// The status answered to an upgrade request that is no WebSocket handshake.
export function plainUpgrade(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ port, path, headers: { Connection: 'Upgrade', Upgrade: 'websocket', ...headers } });
    req.on('response', (res) => resolve(res.statusCode));
    req.on('error', reject);
    req.end();
  });
}

// Runs each [name, act(c), what the peer saw, the close record] on a fresh connection
// after a reset, and checks both sides of the close.
export async function checkCloses(cases, { reset, connect, records }) {
  for (const [name, act, seen, close] of cases) {
    await reset();
    const c = await connect();
    await act(c);
    assert.deepEqual((await c.closed()).slice(1), seen, name);
    const record = await until(async () => (await records()).connections[0].close, name);
    assert.deepEqual({ ...record, at: undefined, sent: undefined }, { ...close, at: undefined, sent: undefined }, name);
    assert.ok(record.at >= 0, name);
    // A close the brain's controls sent is noted before the brain saw the end; others have none.
    assert.equal(record.sent === null, close.by !== 'brain', name);
    if (record.sent !== null) assert.ok(record.sent >= 0 && record.sent <= record.at, name);
  }
}

// While silent(true) holds, a close frame from the peer goes unanswered: the socket stays
// open until the peer cuts it, and the record says who sent the close. peer: its name there.
export async function checkUnansweredClose({ silent, connect, records, peer }) {
  const c = await connect();
  await silent(true);
  c.ws.close(1001, 'going');
  await sleep(300);
  assert.equal(c.ws.readyState, WebSocket.CLOSING);
  const latest = async () => (await records()).connections.at(-1);
  assert.equal((await latest()).close, null);
  c.ws.terminate();
  const close = await until(async () => (await latest()).close, 'the end of the socket');
  assert.deepEqual({ ...close, at: undefined }, { code: 1001, reason: 'going', by: peer, at: undefined, sent: null });
}

// The refusal checks both sockets share: refuse(body) posts the control, peer(opts) opens
// a handshake (wrongToken: opts with a bad access code).
export async function checkRefusals({ refuse, peer, wrongToken, records, reset }) {
  await refuse({ status: 403, times: 1 });
  assert.equal(await peer(wrongToken).outcome, 403);
  assert.equal(await peer().outcome, 101);

  await refuse({ status: 503 });
  assert.deepEqual([await peer().outcome, await peer().outcome], [503, 503]);
  await refuse({});
  assert.equal(await peer().outcome, 101);

  await refuse({ hang: true, times: 1 });
  const hung = peer();
  assert.equal(await answered(hung), 'no answer');
  assert.equal(await peer().outcome, 101);
  const { attempts } = await records();
  assert.deepEqual(attempts.map((a) => a.status), [403, 101, 503, 503, 101, 'hang', 101]);

  // A reset lets go of the held socket.
  await reset();
  assert.match(String(await hung.outcome), /^error: /);

  for (const body of [{ status: 'x' }, { status: 101 }, { status: 403, hang: true }, { status: 403, times: 0 }]) {
    assert.equal((await refuse(body)).status, 400, JSON.stringify(body));
  }
}
