// The events stream of the brain double: handshakes with the token in the query, the
// controls that push and end streams, and broadcasting from other modules
// (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { createBrain } from './core.mjs';
import { installEvents, emitEvent } from './events.mjs';
import { sleep, until, openPeer, opened, plainUpgrade, checkCloses, checkRefusals, checkUnansweredClose, useBrainDouble } from './socket-test-util.mjs';

const EVENTS = '/api/events';

const srv = useBrainDouble();
const { control } = srv;
const events = (name, body) => control(`events/${name}`, body);
const records = async () => (await control('events/connections')).json;

// A client of the stream: the socket, what it received, and how its handshake ended
// (101, an HTTP status, or an error text). query null: no query at all.
function client({ query = 'token=secret', path = EVENTS, headers = {}, port = srv.port, pings = false } = {}) {
  return openPeer(`ws://127.0.0.1:${port}${query === null ? path : `${path}?${query}`}`, { headers, pings });
}

const connected = (opts) => opened(client(opts));

test('the token in the query opens the stream, and the record keeps every pair as sent', async () => {
  // Identity pairs from the web front end ride beside the token.
  const q1 = 'token=secret&user=Ana%20B&client=web&tab=2';
  const q2 = 'lang=fr&token=secret&name=Caf%C3%A9&x=';
  await connected({ query: q1, headers: { Origin: 'orvel://localhost' } });
  await connected({ query: q2 });

  for (const [opts, status] of [
    [{ query: 'token=wrong' }, 401],
    [{ query: null }, 401],
    [{ query: 'user=ana' }, 401],
    [{ query: 'token=' }, 401],
    [{ query: 'Token=secret' }, 401],
    [{ query: 'token=secret%20' }, 401],
    // The header the API takes is not what the stream takes.
    [{ query: null, headers: { Authorization: 'Bearer secret' } }, 401],
    [{ path: `${EVENTS}/x` }, 404],
    [{ path: '/api/event' }, 404],
  ]) {
    const c = client(opts);
    assert.equal(await c.outcome, status, JSON.stringify(opts));
    if (status === 401) assert.deepEqual(JSON.parse(c.body), { detail: 'Wrong access code' });
  }

  // The right token but not a WebSocket handshake.
  const bad = await plainUpgrade(srv.port, `${EVENTS}?token=secret`);
  assert.equal(bad, 400);

  const { connections, attempts } = await records();
  assert.deepEqual(
    connections.map((c) => [c.n, c.query, c.params, c.frames, c.close]),
    [
      [1, q1, { token: 'secret', user: 'Ana B', client: 'web', tab: '2' }, [], null],
      [2, q2, { lang: 'fr', token: 'secret', name: 'Café', x: '' }, [], null],
    ],
  );
  assert.equal(connections[0].headers.origin, 'orvel://localhost');
  assert.ok(connections[0].opened >= 0 && connections[0].opened <= connections[1].opened);
  // Paths other than the stream are no attempts on it.
  assert.deepEqual(
    attempts.map((a) => [a.path, a.status]),
    [
      [`${EVENTS}?${q1}`, 101],
      [`${EVENTS}?${q2}`, 101],
      [`${EVENTS}?token=wrong`, 401],
      [EVENTS, 401],
      [`${EVENTS}?user=ana`, 401],
      [`${EVENTS}?token=`, 401],
      [`${EVENTS}?Token=secret`, 401],
      [`${EVENTS}?token=secret%20`, 401],
      [EVENTS, 401],
      [`${EVENTS}?token=secret`, 400],
    ],
  );
  assert.ok(attempts.every((a, i) => i === 0 || a.at >= attempts[i - 1].at));
});

test('the token is compared decoded, against the access code of the moment', async () => {
  const code = 'a+b&c é';
  await control('token', { token: code });
  for (const [query, status] of [
    [`token=${encodeURIComponent(code)}`, 101],
    ['token=secret', 401],
    ['token=a+b&c é', 401], // "+" decodes to a space and "&" ends the value
    [`token=${encodeURIComponent('a b&c é')}`, 401],
  ]) {
    assert.equal(await client({ query }).outcome, status, query);
  }
  assert.equal((await records()).connections[0].params.token, code);
});

test('refusals come before the token check, last their number of times, and can hang', async () => {
  await checkRefusals({
    refuse: (body) => events('refuse', body),
    peer: client,
    wrongToken: { query: 'token=wrong' },
    records,
    reset: () => control('reset'),
  });
});

test('send puts event, text and base64 on the wire in that order, to every stream or the chosen one', async () => {
  for (const [name, body] of [
    ['send', { text: 'x' }],
    ['close', {}],
    ['drop', {}],
  ]) {
    assert.deepEqual(await events(name, body), { status: 409, json: { detail: 'no open events stream' } }, name);
  }

  const a = await connected();
  const b = await connected();
  const bytes = Buffer.from([0, 255, 10]).toString('base64');
  const event = { type: 'chat.updated', chat: { id: 'c1', title: 'Café' } };
  const sent = await events('send', { base64: bytes, text: 'héllo', event });
  assert.deepEqual(sent, { status: 200, json: { ok: true, sent: 2 } });
  const expected = [['text', JSON.stringify(event)], ['text', 'héllo'], ['binary', bytes]];
  await until(() => a.seen.length === 3 && b.seen.length === 3, 'three frames each');
  assert.deepEqual([a.seen, b.seen], [expected, expected]);

  // Falsy events are events too.
  assert.deepEqual((await events('send', { event: null, conn: 2 })).json, { ok: true, sent: 1 });
  assert.deepEqual((await events('send', { event: 0, conn: 2 })).json, { ok: true, sent: 1 });
  await until(() => b.seen.length === 5, 'the falsy events');
  assert.deepEqual(b.seen.slice(3), [['text', 'null'], ['text', '0']]);
  assert.equal(a.seen.length, 3);

  for (const body of [{}, { conn: 1 }, { text: 5 }, { base64: 1 }]) {
    assert.equal((await events('send', body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await events('send', { text: 'x', conn: 9 })).status, 409);

  a.ws.close();
  await until(async () => (await records()).connections[0].close, 'the close of a');
  assert.equal((await events('send', { text: 'x', conn: 1 })).status, 409);
  assert.deepEqual((await events('send', { text: 'left' })).json, { ok: true, sent: 1 });
  await until(() => b.seen.length === 6, 'the frame to b');
});

test('what the client sends is recorded, and nothing in the stream answers it', async () => {
  const c = await connected();
  c.ws.send('{"type":"ping"}');
  c.ws.send('not json');
  c.ws.send(Buffer.from([0, 1, 255]));
  c.ws.ping('p');
  const frames = await until(async () => {
    const f = (await records()).connections[0].frames;
    return f.length === 4 && f;
  }, 'four frames');
  assert.deepEqual(
    frames.map((f) => [f.kind, f.text ?? f.base64, f.json]),
    [
      ['text', '{"type":"ping"}', { type: 'ping' }],
      ['text', 'not json', null],
      ['binary', 'AAH/', undefined],
      ['ping', Buffer.from('p').toString('base64'), undefined],
    ],
  );
  assert.ok(frames.every((f, i) => i === 0 || f.at >= frames[i - 1].at));
  await sleep(100);
  assert.deepEqual(c.seen, []);
});

test('a silent brain sends nothing, answers no ping and no close, and keeps the socket open', async () => {
  const c = await connected({ pings: true });
  c.ws.ping('p1');
  await until(() => c.seen.length === 1, 'the pong');
  assert.deepEqual(c.seen, [['pong', 'p1']]);

  await events('silent', { on: true });
  c.ws.ping('p2');
  assert.deepEqual((await events('emit', { event: { type: 'notification', text: 'x' } })).json, { ok: true, sent: 0 });
  await sleep(300);
  assert.deepEqual(c.seen, [['pong', 'p1']]);
  // The controls still act, and the brain still keeps its history.
  assert.deepEqual((await events('send', { text: 'by hand' })).json, { ok: true, sent: 1 });
  await until(() => c.seen.length === 2, 'the frame sent by hand');
  const status = await fetch(`${srv.origin}/api/status`, { headers: { Authorization: 'Bearer secret' } });
  assert.equal((await status.json()).history.at(-1).text, 'x');

  await events('silent', { on: false });
  c.ws.ping('p3');
  await until(() => c.seen.length === 3, 'a pong after the silence');
  assert.deepEqual(c.seen[2], ['pong', 'p3']);
  assert.equal((await records()).connections[0].close, null);

  await checkUnansweredClose({ silent: (on) => events('silent', { on }), connect: connected, records, peer: 'client' });
});

test('closes and drops are recorded with who ended the stream, as the client saw them', async () => {
  const cases = [
    ['brain refuses a stale token', () => events('close', { code: 4401, reason: 'stale token' }), [4401, 'stale token'], { code: 4401, reason: 'stale token', by: 'brain' }],
    ['brain closes normally', () => events('close', { code: 1000 }), [1000, ''], { code: 1000, reason: '', by: 'brain' }],
    ['brain closes without a code', () => events('close', {}), [1005, ''], { code: null, reason: '', by: 'brain' }],
    ['brain drops', () => events('drop', {}), [1006, ''], { code: 1006, reason: '', by: 'brain' }],
    ['client closes without a code', (c) => c.ws.close(), [1005, ''], { code: null, reason: '', by: 'client' }],
    ['client closes with a code', (c) => c.ws.close(1001, 'tab closed'), [1001, 'tab closed'], { code: 1001, reason: 'tab closed', by: 'client' }],
    ['client goes away', (c) => c.ws.terminate(), [1006, ''], { code: 1006, reason: '', by: 'drop' }],
  ];
  await checkCloses(cases, { reset: () => control('reset'), connect: connected, records });
});

test('close and drop reach every open stream, or only the chosen one; bad closes leave all open', async () => {
  const [a, b, c] = [await connected(), await connected(), await connected()];
  for (const body of [{ code: 1005 }, { code: 'x' }, { reason: 'no code' }, { code: 4000, reason: 5 }, { code: 4000, reason: 'x'.repeat(124) }]) {
    assert.equal((await events('close', body)).status, 400, JSON.stringify(body));
  }
  assert.deepEqual([a, b, c].map((x) => x.ws.readyState), [WebSocket.OPEN, WebSocket.OPEN, WebSocket.OPEN]);

  await events('close', { code: 4401, conn: 2 });
  assert.deepEqual((await b.closed()).slice(1), [4401, '']);
  await events('drop', { conn: 1 });
  assert.deepEqual((await a.closed()).slice(1), [1006, '']);
  assert.equal(c.ws.readyState, WebSocket.OPEN);

  const d = await connected();
  await events('close', { code: 4401, reason: 'stale token' });
  for (const x of [c, d]) assert.deepEqual((await x.closed()).slice(1), [4401, 'stale token']);
  assert.equal((await events('close', {})).status, 409);

  const e = await connected();
  const f = await connected();
  await events('drop', {});
  for (const x of [e, f]) assert.deepEqual((await x.closed()).slice(1), [1006, '']);
});

test('a reset cuts every stream and forgets records, refusals and silence', async () => {
  const a = await connected();
  const b = await connected();
  await events('refuse', { status: 403, times: 5 });
  await events('silent', { on: true });
  await control('reset');
  await Promise.all([a.closed(), b.closed()]);
  assert.deepEqual(await records(), { connections: [], attempts: [] });

  const c = await connected({ pings: true });
  assert.equal((await records()).connections[0].n, 1);
  c.ws.ping('after');
  await until(() => c.seen.length === 1, 'a pong after the reset');
});

test('in process, emitEvent broadcasts to every open stream and nobody listening is no error', async () => {
  const brain = createBrain({ token: 't' });
  const stream = installEvents(brain);
  const server = await brain.listen();
  const port = server.address().port;
  try {
    assert.equal(await emitEvent(brain, { type: 'x' }), 0);
    assert.equal(await emitEvent(createBrain(), { type: 'x' }), 0); // no events stream installed
    await assert.rejects(stream.send({ text: 'x' }), { status: 409 });
    assert.throws(() => stream.drop(), { status: 409 });

    const a = await connected({ port, query: 't=x&token=t' });
    const b = await connected({ port, query: 'token=t' });
    assert.equal(await emitEvent(brain, { type: 'chat.created', id: 'c1' }), 2);
    assert.deepEqual(await stream.send({ text: 'only b' }, 2), { sent: 1 });
    await until(() => a.seen.length === 1 && b.seen.length === 2, 'the frames');
    assert.deepEqual(a.seen, [['text', '{"type":"chat.created","id":"c1"}']]);
    assert.deepEqual(b.seen, [['text', '{"type":"chat.created","id":"c1"}'], ['text', 'only b']]);

    stream.close(1000, 'bye', 1);
    await a.closed();
    assert.equal(await stream.emit({ type: 'y' }), 1);
    await until(() => b.seen.length === 3, 'the second event');
    assert.deepEqual(
      stream.connections().map((r) => [r.n, r.params, r.close?.by ?? null]),
      [
        [1, { t: 'x', token: 't' }, 'brain'],
        [2, { token: 't' }, null],
      ],
    );
    assert.deepEqual(stream.attempts().map((x) => x.status), [101, 101]);
  } finally {
    brain.reset(); // server.close leaves open streams, and they would keep the test alive
    server.close();
  }
});
