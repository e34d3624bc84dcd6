import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, session, startBrain, stop, waitFor, writeSharingSettings } from './harness.mjs';

const FAKE_DRIVER = fileURLToPath(new URL('../fakes/cua-driver', import.meta.url));

// Width and height from the first baseline frame header of a JPEG.
function jpegSize(bytes) {
  for (let i = 2; i + 9 < bytes.length;) {
    if (bytes[i] !== 0xff) throw new Error(`no marker at ${i}`);
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker === 0xc0) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  throw new Error('no frame header');
}

test('sharing kept on links the computer; screenshots and clicks go through the driver scaled', async (t) => {
  const brain = await startBrain(t);
  const home = await makeHome(); // the driver's scenario, outside the app's own home
  t.after(home.cleanup);
  const scenarioFile = join(home.home, 'driver.json');
  const record = join(home.home, 'driver-stdin.log');
  await writeFile(scenarioFile, JSON.stringify({
    mcp: {
      screen: { width: 1512, height: 982, scale: 2 },
      screenshot: { channels: 3 },
      record,
    },
  }));
  const s = await session(t, { CUA_FAKE_SCENARIO: scenarioFile });
  await writeSharingSettings(s, brain, { askFirst: false, driverPath: FAKE_DRIVER });
  const app = s.start(['--hidden']);

  const hello = await waitFor('the hello', async () => {
    const { connections } = await brain.control('link/connections');
    const frame = connections.at(-1)?.frames.find((f) => f.json?.type === 'hello');
    return frame?.json;
  }, 30000);
  assert.equal(hello.name, 'E2E computer');
  assert.deepEqual(hello.screen, { width: 1512, height: 982, scale: 2 });
  assert.equal(hello.driver.running, true);

  const call = async (message) => (await brain.control('link/call', { message, timeout_ms: 30000 })).reply;

  const shot = await call({ op: 'screenshot', id: 'shot', max: 1280 });
  assert.equal(shot.ok, true, shot.error);
  assert.equal(shot.mime, 'image/jpeg');
  assert.deepEqual([shot.width, shot.height, shot.full_width, shot.full_height], [1280, 831, 3024, 1964]);
  assert.deepEqual(jpegSize(Buffer.from(shot.image, 'base64')), { width: 1280, height: 831 });

  assert.deepEqual(await call({ op: 'click', id: 'c1', x: 100, y: 800 }), {
    error: 'Stopped on this computer: control has to be granted again', id: 'c1', ok: false,
  });

  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'e2e' } });
  assert.deepEqual(await call({ op: 'click', id: 'c2', x: 100, y: 800 }), { id: 'c2', ok: true });
  const lines = (await readFile(record, 'utf8')).split('\n');
  const click = lines.find((l) => l.includes('"name":"click"'));
  assert.ok(click, 'the driver got no click');
  assert.match(click, /"x":236\.0,"y":1890\.0/);
  assert.match(click, /"session":"default"/);

  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
