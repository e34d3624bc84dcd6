// The brain double's live view socket: refusals by close code, the meta message and the
// picture rate, control answers, and the records of what the page sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrainDouble, openPeer, opened, until, sleep } from './socket-test-util.mjs';

const srv = useBrainDouble();
const LAB = { id: 'lab', name: 'Lab', screen: { width: 1280, height: 800 }, online: true, status: 'ready' };
const live = (id, query) => openPeer(`ws://127.0.0.1:${srv.port}/api/computers/${id}/live?${query}`);
const binaries = (c) => c.seen.filter((s) => s[0] === 'binary').length;

test('a wrong access code closes with 4401 and an unknown computer with 4404', async () => {
  await srv.control('seed', { computers: [LAB] });
  for (const [id, token, code] of [
    ['lab', 'nope', 4401],
    ['gone', 'secret', 4404],
  ]) {
    const c = await opened(live(id, `fps=4&token=${token}`));
    assert.equal((await c.closed())[1], code);
    assert.equal(binaries(c), 0);
  }
});

test('meta first, then pictures at the asked rate; settings change the rate; the first input gets the control answer', async () => {
  await srv.control('seed', { computers: [LAB] });
  await srv.control('live/control', { answer: 'deny', detail: 'Not now' });
  const c = await opened(live('lab', 'fps=2&quality=60&max=1280&token=secret'));
  await until(() => binaries(c) >= 1, 'a picture');
  assert.deepEqual(JSON.parse(c.seen[0][1]), { type: 'meta', width: 320, height: 200 });
  const png = Buffer.from(c.seen[1][1], 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');

  await sleep(1100);
  const slow = binaries(c);
  assert.ok(slow >= 2 && slow <= 4, `about 2 a second at first, got ${slow}`);
  c.ws.send(JSON.stringify({ type: 'settings', fps: 10, quality: 50, max: 960 }));
  const before = binaries(c);
  await sleep(1000);
  assert.ok(binaries(c) - before >= 7, `about 10 a second after the change, got ${binaries(c) - before}`);

  c.ws.send(JSON.stringify({ type: 'input', op: 'click', x: 0.5, y: 0.5, button: 'left', count: 1, modifiers: [] }));
  c.ws.send(JSON.stringify({ type: 'input', op: 'type', text: 'hi' }));
  await until(() => c.seen.some((s) => s[0] === 'text' && s[1].includes('control')), 'the control answer');
  await sleep(100);
  const controls = c.seen.filter((s) => s[0] === 'text' && s[1].includes('control')).map((s) => JSON.parse(s[1]));
  assert.deepEqual(controls, [{ type: 'control', state: 'denied', detail: 'Not now' }]);

  const { connections } = (await srv.control('live/connections')).json;
  assert.equal(connections[0].computer, 'lab');
  assert.deepEqual(
    connections[0].frames.map((f) => f.json?.op ?? f.json?.type),
    ['settings', 'click', 'type'],
  );
});

test('removing the computer closes its live views with 4404', async () => {
  await srv.control('seed', { computers: [LAB] });
  const c = await opened(live('lab', 'token=secret'));
  const res = await fetch(`http://127.0.0.1:${srv.port}/api/computers/lab`, { method: 'DELETE', headers: { Authorization: 'Bearer secret' } });
  assert.equal(res.status, 204);
  assert.equal((await c.closed())[1], 4404);
});
