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

// The driver's tool calls as received: the name, the raw line (floats keep their ".0") and the arguments.
async function toolCalls(record) {
  return (await readFile(record, 'utf8')).split('\n').filter((l) => l.includes('"tools/call"')).map((line) => {
    const { name, arguments: args } = JSON.parse(line).params;
    return { name, line, args };
  });
}

// Each run once against a driver that takes every argument as sent, and once against
// one that reads them strictly as the Linux driver does (and is followed after one refusal of each kind).
for (const strict of [false, true]) {
  test(`sharing kept on links the computer; screenshots, clicks, scrolls and the cursor go through the ${strict ? 'strict' : 'accepting'} driver scaled`, async (t) => {
    const brain = await startBrain(t);
    const home = await makeHome(); // the driver's scenario, outside the app's own home
    t.after(home.cleanup);
    const scenarioFile = join(home.home, 'driver.json');
    const record = join(home.home, 'driver-stdin.log');
    await writeFile(scenarioFile, JSON.stringify({
      mcp: {
        screen: { width: 1512, height: 982, scale: 2 },
        screenshot: { channels: 3 },
        cursor: { x: 756, y: 491 },
        record,
        strict,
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

    for (const id of ['shot1', 'shot2']) {
      const shot = await call({ op: 'screenshot', id, max: 1280 });
      assert.equal(shot.ok, true, shot.error);
      assert.equal(shot.mime, 'image/jpeg');
      assert.deepEqual([shot.width, shot.height, shot.full_width, shot.full_height], [1280, 831, 3024, 1964]);
      assert.deepEqual(jpegSize(Buffer.from(shot.image, 'base64')), { width: 1280, height: 831 });
    }
    // The pointer in the pixels of the picture the brain was shown.
    assert.deepEqual(await call({ op: 'cursor', id: 'cur' }), { id: 'cur', ok: true, x: 640, y: 416 });

    assert.deepEqual(await call({ op: 'click', id: 'c1', x: 100, y: 800 }), {
      error: 'Stopped on this computer: control has to be granted again', id: 'c1', ok: false,
    });

    await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'e2e' } });
    assert.deepEqual(await call({ op: 'click', id: 'c2', x: 100, y: 800 }), { id: 'c2', ok: true });
    assert.deepEqual(await call({ op: 'scroll', id: 's1', direction: 'up', amount: 2 }), { id: 's1', ok: true });

    const calls = await toolCalls(record);
    const shots = calls.filter((c) => c.name === 'get_desktop_state').map((c) => c.args);
    const clicks = calls.filter((c) => c.name === 'click');
    const scrolls = calls.filter((c) => c.name === 'scroll');
    for (const click of clicks) assert.match(click.line, /"x":236\.0,"y":1890\.0/);
    if (!strict) {
      assert.deepEqual(shots, [{ max_image_dimension: 1280 }, { max_image_dimension: 1280 }]);
      assert.equal(clicks.length, 1);
      assert.deepEqual(clicks[0].args.target, { display_id: 'primary', kind: 'desktop', session: 'default' });
      assert.deepEqual(scrolls.map((c) => c.args), [{
        amount: 2, direction: 'up', target: { display_id: 'primary', kind: 'desktop', session: 'default' },
      }]);
    } else {
      // One refused screenshot, then never the limit again.
      assert.deepEqual(shots, [{ max_image_dimension: 1280 }, {}, {}]);
      // The click's target is refused once; from then on "scope" goes at once.
      assert.deepEqual(clicks.map((c) => [c.args.target?.session, c.args.scope]), [['default', undefined], [undefined, 'desktop']]);
      // The scroll without a place is refused once and sent again at the pointer, unscaled.
      assert.deepEqual(scrolls.map((c) => c.args), [
        { amount: 2, direction: 'up', scope: 'desktop' },
        { amount: 2, direction: 'up', scope: 'desktop', x: 756, y: 491 },
      ]);
      assert.match(scrolls[1].line, /"x":756\.0,"y":491\.0/);
      const names = calls.map((c) => c.name);
      assert.equal(names[names.indexOf('scroll') + 1], 'get_cursor_position');
    }

    assert.deepEqual(await stop(app), { code: 0, signal: null });
  });
}

// The driver as Linux users run it, answering what it can't know: permissions it reports as
// "unknown" without its daemon, a clipboard without text, a pointer it can't place; and a
// display that changes resolution while the app runs.
test('the Linux driver\'s own answers reach the brain as what they mean', async (t) => {
  const brain = await startBrain(t);
  const home = await makeHome();
  t.after(home.cleanup);
  const scenarioFile = join(home.home, 'driver.json');
  const argv = join(home.home, 'driver-argv.log');
  const record = join(home.home, 'driver-stdin.log');
  const scenario = (mcp) => writeFile(scenarioFile, JSON.stringify({ permissions: 'linux', record: argv, mcp: { record, strict: true, ...mcp } }));
  await scenario({
    clipboard: null,
    cursor: null,
    screens: [{ width: 1280, height: 800, scale: 1 }, { width: 1920, height: 1080, scale: 1 }],
    screenshot: { channels: 3 },
  });
  const s = await session(t, { CUA_FAKE_SCENARIO: scenarioFile });
  await writeSharingSettings(s, brain, { askFirst: false, driverPath: FAKE_DRIVER });
  const app = s.start(['--hidden']);

  const hello = await waitFor('the hello', async () => {
    const { connections } = await brain.control('link/connections');
    return connections.at(-1)?.frames.find((f) => f.json?.type === 'hello')?.json;
  }, 30000);
  assert.deepEqual(hello.permissions, { accessibility: 'unknown', screen: 'unknown' });

  const call = async (message) => (await brain.control('link/call', { message, timeout_ms: 30000 })).reply;
  const NO_POINTER = "Cua Driver can't tell where the pointer is on this display";
  assert.deepEqual(await call({ op: 'clipboard_read', id: 'clip' }), { id: 'clip', ok: true, text: '' });
  assert.deepEqual(await call({ op: 'cursor', id: 'cur' }), { id: 'cur', ok: false, error: NO_POINTER });
  await brain.control('link/send', { message: { type: 'activity', state: 'start', kind: 'agent', detail: 'e2e' } });
  await waitFor('control granted', async () => (await call({ op: 'key', id: 'k', key: 'a' })).ok === true, 20000);
  assert.deepEqual(await call({ op: 'scroll', id: 's', direction: 'down' }), { id: 's', ok: false, error: NO_POINTER });

  // Docked: pictures of the new size scale the pointer by the new screen size.
  await scenario({
    clipboard: null,
    cursor: { x: 960, y: 540 },
    screens: [{ width: 1280, height: 800, scale: 1 }, { width: 1920, height: 1080, scale: 1 }],
    screenshot: { channels: 3 },
  });
  // The running driver keeps its scenario: a new one starts with the pointer known.
  await stop(app);
  const again = s.start(['--hidden']);
  await waitFor('the second hello', async () => {
    const { connections } = await brain.control('link/connections');
    return connections.length >= 2 && connections.at(-1).frames.some((f) => f.json?.type === 'hello');
  }, 30000);
  const shot = async (id) => {
    const r = await call({ op: 'screenshot', id, max: 640 });
    assert.equal(r.ok, true, r.error);
    return [r.full_width, r.full_height];
  };
  assert.deepEqual(await shot('a'), [1280, 800]);
  assert.deepEqual(await call({ op: 'cursor', id: 'c1' }), { id: 'c1', ok: true, x: 480, y: 270 });
  assert.deepEqual(await shot('b'), [1920, 1080]);
  assert.deepEqual(await call({ op: 'cursor', id: 'c2' }), { id: 'c2', ok: true, x: 320, y: 180 });
  assert.deepEqual(await stop(again), { code: 0, signal: null });
});
