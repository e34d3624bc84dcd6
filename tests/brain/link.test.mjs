// The computer link of the brain double: handshakes, the automatic answers and the
// controls that drive the brain side (node --test tests/brain/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { createBrain } from './core.mjs';
import { installLink } from './link.mjs';
import { sleep, until, openPeer, opened, plainUpgrade, checkCloses, checkRefusals, checkUnansweredClose, useBrainDouble } from './socket-test-util.mjs';

const LINK = '/api/computers/link';

const srv = useBrainDouble();
const { control } = srv;
const link = (name, body) => control(`link/${name}`, body);
const records = async () => (await link('connections')).json;

// A computer: the socket, what it received, and how its handshake ended (101, an HTTP
// status, or an error text).
function computer({ path = LINK, token = 'secret', port = srv.port } = {}) {
  const headers = token === null ? {} : { Authorization: `Bearer ${token}` };
  return openPeer(`ws://127.0.0.1:${port}${path}`, { headers, pings: true });
}

const connected = (opts) => opened(computer(opts));
const texts = (c) => c.seen.filter((s) => s[0] === 'text').map((s) => s[1]);

test('accepted handshakes record the query as sent; a wrong token or path is refused', async () => {
  const q1 = 'id=pc%201&name=Caf%C3%A9&os=linux&app=1.2.0';
  const q2 = 'id=x&id=y&app=';
  await connected({ path: `${LINK}?${q1}` });
  await connected({ path: `${LINK}?${q2}` });

  for (const [opts, status] of [
    [{ token: 'wrong' }, 401],
    [{ token: null }, 401],
    [{ path: `${LINK}x` }, 404],
    [{ path: '/api/computers' }, 404],
    [{ path: '/elsewhere' }, 404],
  ]) {
    const c = computer(opts);
    assert.equal(await c.outcome, status, JSON.stringify(opts));
    if (status === 401) assert.deepEqual(JSON.parse(c.body), { detail: 'Wrong access code' });
  }

  // The right token but not a WebSocket handshake.
  const bad = await plainUpgrade(srv.port, LINK, { Authorization: 'Bearer secret' });
  assert.equal(bad, 400);

  const { connections, attempts } = await records();
  assert.deepEqual(
    connections.map((c) => [c.n, c.query, c.params, c.authorization, c.frames, c.close]),
    [
      [1, q1, { id: 'pc 1', name: 'Café', os: 'linux', app: '1.2.0' }, 'Bearer secret', [], null],
      [2, q2, { id: 'y', app: '' }, 'Bearer secret', [], null],
    ],
  );
  assert.ok(connections[0].opened >= 0 && connections[0].opened <= connections[1].opened);
  // Paths other than the link are no attempts of the computer.
  assert.deepEqual(
    attempts.map((a) => [a.path, a.status, a.authorization]),
    [
      [`${LINK}?${q1}`, 101, 'Bearer secret'],
      [`${LINK}?${q2}`, 101, 'Bearer secret'],
      [LINK, 401, 'Bearer wrong'],
      [LINK, 401, null],
      [LINK, 400, 'Bearer secret'],
    ],
  );
  assert.ok(attempts.every((a, i) => i === 0 || a.at >= attempts[i - 1].at));
});

test('refusals come before the token check, last their number of times, and can hang', async () => {
  await checkRefusals({
    refuse: (body) => link('refuse', body),
    peer: computer,
    wrongToken: { token: 'wrong' },
    records,
    reset: () => control('reset'),
  });
});

test('JSON and protocol pings are answered at once, and not at all while silent', async () => {
  const c = await connected();
  c.ws.send('{"type":"ping"}');
  c.ws.ping('p1');
  await until(() => texts(c).length === 1 && c.seen.some((s) => s[0] === 'pong'), 'the pongs');
  assert.deepEqual(c.seen, [['text', '{"type":"pong"}'], ['pong', 'p1']]);

  // Nothing here is a JSON ping; the last ping proves the others went unanswered.
  for (const text of ['"ping"', '[{"type":"ping"}]', '{"type":"Ping"}', 'ping', '{"type":"ping"']) c.ws.send(text);
  c.ws.send('{"type":"ping","n":2}');
  await until(() => texts(c).length === 2, 'the second pong');
  assert.deepEqual(texts(c), ['{"type":"pong"}', '{"type":"pong"}']);

  await link('silent', { on: true });
  const heard = c.seen.length;
  c.ws.send('{"type":"ping"}');
  c.ws.ping('p2');
  c.ws.send(Buffer.from([0, 1, 255]));
  c.ws.pong('q');
  await sleep(300);
  assert.equal(c.seen.length, heard);

  await link('silent', { on: false });
  c.ws.send('{"type":"ping"}');
  await until(() => texts(c).length === 3, 'a pong after the silence');

  // Everything the computer sent is recorded, silent or not.
  const { frames } = (await records()).connections[0];
  assert.deepEqual(
    frames.map((f) => [f.kind, f.text ?? f.base64, f.json]),
    [
      ['text', '{"type":"ping"}', { type: 'ping' }],
      ['ping', Buffer.from('p1').toString('base64'), undefined],
      ['text', '"ping"', 'ping'],
      ['text', '[{"type":"ping"}]', [{ type: 'ping' }]],
      ['text', '{"type":"Ping"}', { type: 'Ping' }],
      ['text', 'ping', null],
      ['text', '{"type":"ping"', null],
      ['text', '{"type":"ping","n":2}', { type: 'ping', n: 2 }],
      ['text', '{"type":"ping"}', { type: 'ping' }],
      ['ping', Buffer.from('p2').toString('base64'), undefined],
      ['binary', 'AAH/', undefined],
      ['pong', Buffer.from('q').toString('base64'), undefined],
      ['text', '{"type":"ping"}', { type: 'ping' }],
    ],
  );
  assert.ok(frames.every((f, i) => i === 0 || f.at >= frames[i - 1].at));
});

test('send puts message, text, base64 and ping on the wire in that order, to the chosen link', async () => {
  for (const [name, body] of [
    ['send', { text: 'x' }],
    ['call', { message: { op: 'x', id: 1 } }],
    ['close', {}],
    ['drop', {}],
  ]) {
    assert.deepEqual(await link(name, body), { status: 409, json: { detail: 'no open link' } }, name);
  }

  const a = await connected();
  const b = await connected();
  const bytes = Buffer.from([0, 255, 10]).toString('base64');
  const sent = await link('send', { ping: true, base64: bytes, text: 'héllo', message: { op: 'x', id: 1 } });
  assert.deepEqual(sent, { status: 200, json: { ok: true } });
  await until(() => b.seen.length === 4, 'four frames');
  assert.deepEqual(b.seen, [['text', '{"op":"x","id":1}'], ['text', 'héllo'], ['binary', bytes], ['ping', '']]);
  assert.deepEqual(a.seen, []);

  await link('send', { text: 'to a', conn: 1 });
  await until(() => a.seen.length === 1, 'the frame to a');
  assert.deepEqual(a.seen, [['text', 'to a']]);
  // The computer answered the protocol ping on its own.
  assert.equal((await records()).connections[1].frames.at(-1)?.kind, 'pong');

  assert.equal((await link('send', {})).status, 400);
  assert.equal((await link('send', { text: 5 })).status, 400);
  assert.equal((await link('send', { text: 'x', conn: 9 })).status, 409);
  b.ws.close();
  await until(async () => (await records()).connections[1].close, 'the close of b');
  // The latest open link is a again; b by number is closed.
  assert.equal((await link('send', { text: 'x', conn: 2 })).status, 409);
  await link('send', { text: 'latest' });
  await until(() => a.seen.length === 2, 'the second frame to a');
});

// The computer's side of calls: replies to operations as the test scripts them.
function answering(c) {
  const ops = [];
  c.ws.on('message', (d) => {
    const m = JSON.parse(d.toString());
    if (m.op) ops.push(m);
  });
  return ops;
}

test('call resolves with the reply of the same id, in any order, and answers 504 without one', async () => {
  const c = await connected();
  const ops = answering(c);

  const first = link('call', { message: { op: 'screenshot', id: 'a' } });
  const second = link('call', { message: { op: 'click', id: 'b', x: 1 } });
  await until(() => ops.length === 2, 'both operations');
  c.ws.send(JSON.stringify({ id: 'b', ok: true, result: 'clicked' }));
  c.ws.send(JSON.stringify({ id: 'a', ok: true, result: 'png' }));
  const [ra, rb] = [await first, await second];
  assert.deepEqual([ra.status, ra.json.reply], [200, { id: 'a', ok: true, result: 'png' }]);
  assert.deepEqual([rb.status, rb.json.reply], [200, { id: 'b', ok: true, result: 'clicked' }]);
  assert.equal(typeof ra.json.ms, 'number');
  assert.ok(ra.json.ms > 0);

  // Only an object with both "id" and "ok", and an id equal as JSON, is the reply.
  const typed = link('call', { message: { op: 'type', id: 1 } });
  await until(() => ops.length === 3, 'the third operation');
  for (const m of [{ id: '1', ok: true }, { id: 1 }, [{ id: 1, ok: true }], { id: 1, ok: false, error: 'no' }]) {
    c.ws.send(JSON.stringify(m));
  }
  assert.deepEqual((await typed).json.reply, { id: 1, ok: false, error: 'no' });

  const late = await link('call', { message: { op: 'slow', id: 'z' }, timeout_ms: 100 });
  assert.deepEqual(late, { status: 504, json: { detail: 'no reply' } });
  c.ws.send(JSON.stringify({ id: 'z', ok: true })); // too late: recorded, nothing waits

  const waiting = link('call', { message: { op: 'slow', id: 'w' } });
  await until(() => ops.some((o) => o.id === 'w'), 'the waiting operation');
  assert.equal((await link('call', { message: { op: 'again', id: 'w' } })).status, 409);
  assert.equal((await link('call', { message: { op: 'no id' } })).status, 400);
  c.ws.close();
  assert.deepEqual(await waiting, { status: 504, json: { detail: 'link closed' } });
});

test('ask sends a consent question and resolves with the answer of the same req', async () => {
  const c = await connected();
  const questions = [];
  c.ws.on('message', (d) => {
    const m = JSON.parse(d.toString());
    if (m.type === 'ask') questions.push(m);
  });

  const first = link('ask', { question: { req: { n: 1 }, kind: 'agent', detail: 'Tidy the desktop' } });
  const bare = link('ask', {});
  await until(() => questions.length === 2, 'both questions');
  assert.deepEqual(questions, [
    { req: { n: 1 }, kind: 'agent', detail: 'Tidy the desktop', type: 'ask' },
    { type: 'ask' },
  ]);
  // Only an answer with the same req, compared as JSON, settles a question.
  for (const m of [{ type: 'answer', req: { n: 2 }, allowed: true }, { req: { n: 1 }, allowed: true }]) {
    c.ws.send(JSON.stringify(m));
  }
  c.ws.send(JSON.stringify({ type: 'answer', req: null, allowed: false }));
  c.ws.send(JSON.stringify({ type: 'answer', req: { n: 1 }, allowed: true }));
  const [a, b] = [await first, await bare];
  assert.deepEqual([a.status, a.json.answer], [200, { type: 'answer', req: { n: 1 }, allowed: true }]);
  assert.deepEqual(b.json.answer, { type: 'answer', req: null, allowed: false });

  assert.deepEqual(await link('ask', { question: { req: 'late' }, timeout_ms: 50 }), {
    status: 504, json: { detail: 'no reply' },
  });
  const waiting = link('ask', { question: { req: 'w' } });
  await until(() => questions.some((q) => q.req === 'w'), 'the waiting question');
  assert.equal((await link('ask', { question: { req: 'w' } })).status, 409);
  assert.equal((await link('ask', { question: [1] })).status, 400);
  c.ws.close();
  assert.deepEqual(await waiting, { status: 504, json: { detail: 'link closed' } });
});

test('closes and drops are recorded with who ended the link, as the computer saw them', async () => {
  const cases = [
    ['brain closes with a code', (c) => link('close', { code: 4001, reason: 'bye' }), [4001, 'bye'], { code: 4001, reason: 'bye', by: 'brain' }],
    ['brain closes without a code', (c) => link('close', {}), [1005, ''], { code: null, reason: '', by: 'brain' }],
    ['brain drops', (c) => link('drop', {}), [1006, ''], { code: 1006, reason: '', by: 'brain' }],
    ['computer closes without a code', (c) => c.ws.close(), [1005, ''], { code: null, reason: '', by: 'computer' }],
    ['computer closes with a code', (c) => c.ws.close(4000, 'done'), [4000, 'done'], { code: 4000, reason: 'done', by: 'computer' }],
    ['computer goes away', (c) => c.ws.terminate(), [1006, ''], { code: 1006, reason: '', by: 'drop' }],
  ];
  await checkCloses(cases, { reset: () => control('reset'), connect: connected, records });

  await control('reset');
  const c = await connected();
  for (const body of [{ code: 1005 }, { code: 'x' }, { reason: 'no code' }, { code: 4000, reason: 'x'.repeat(124) }]) {
    assert.equal((await link('close', body)).status, 400, JSON.stringify(body));
  }
  assert.equal(c.ws.readyState, WebSocket.OPEN);
});

test('while silent a close from the computer goes unanswered, and the link stays open until it is cut', async () => {
  await checkUnansweredClose({ silent: (on) => link('silent', { on }), connect: connected, records, peer: 'computer' });
  // The brain's own close still goes out.
  await control('reset');
  const c = await connected();
  await link('silent', { on: true });
  await link('close', { code: 4409 });
  assert.deepEqual((await c.closed()).slice(1), [4409, '']);
});

test('a reset cuts every link and forgets records, refusals and silence', async () => {
  const a = await connected();
  const b = await connected();
  await link('silent', { on: true });
  await link('refuse', { status: 403, times: 5 });
  await control('reset');
  await Promise.all([a.closed(), b.closed()]);
  assert.deepEqual(await records(), { connections: [], attempts: [] });

  const c = await connected();
  c.ws.send('{"type":"ping"}');
  await until(() => texts(c).length === 1, 'a pong after the reset');
  assert.equal((await records()).connections[0].n, 1);
});

test('in process, the link object drives the computer without HTTP', async () => {
  const brain = createBrain({ token: 't' });
  const linked = installLink(brain);
  const server = await brain.listen();
  try {
    assert.equal(linked.latest(), null);
    await assert.rejects(linked.call({ op: 'x', id: 1 }), { status: 409 });
    const c = await connected({ port: server.address().port, token: 't' });
    assert.equal(linked.latest().n, 1);

    // A screenshot-sized reply fits in one frame.
    const png = Buffer.alloc(6 * 1024 * 1024, 7).toString('base64');
    c.ws.on('message', (d) => {
      const m = d.toString().startsWith('{') ? JSON.parse(d.toString()) : {};
      if (m.op === 'screenshot') c.ws.send(JSON.stringify({ id: m.id, ok: true, png }));
    });
    const { reply, ms } = await linked.call({ op: 'screenshot', id: 7 }, 5000);
    assert.equal(reply.png.length, png.length);
    assert.ok(ms > 0);

    await linked.send({ text: 'hi' });
    await until(() => texts(c).includes('hi'), 'the text');
    linked.drop();
    assert.deepEqual((await c.closed()).slice(1), [1006, '']);
    assert.equal(linked.latest(), null);
    assert.equal(linked.connections()[0].close.by, 'brain');
  } finally {
    server.close();
  }
});
