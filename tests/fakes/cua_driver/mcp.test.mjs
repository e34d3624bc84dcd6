import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, inflateSync } from 'node:zlib';
import { within } from '../../lib/wait.mjs';

// Decodes independently of the encoder: zlib's CRC, and IDAT must inflate to exactly the rows IHDR promises.
function readPng(buf) {
  assert.equal(buf.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  const chunks = [];
  for (let off = 8; off < buf.length;) {
    const len = buf.readUInt32BE(off);
    const td = buf.subarray(off + 4, off + 8 + len);
    assert.equal(crc32(td), buf.readUInt32BE(off + 8 + len), 'chunk CRC');
    chunks.push({ type: td.subarray(0, 4).toString('ascii'), data: td.subarray(4) });
    off += 12 + len;
  }
  assert.deepEqual([chunks[0].type, chunks.at(-1).type], ['IHDR', 'IEND']);
  const h = chunks[0].data;
  const png = { width: h.readUInt32BE(0), height: h.readUInt32BE(4), colorType: h[9] };
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const channels = { 2: 3, 6: 4 }[png.colorType];
  assert.equal(raw.length, png.height * (1 + png.width * channels), 'pixel data size');
  return png;
}

const children = new Set();
after(() => { for (const c of children) c.kill('SIGKILL'); });

const HERE = new URL('.', import.meta.url).pathname;
const INIT = {
  id: 1, jsonrpc: '2.0', method: 'initialize',
  params: { capabilities: {}, clientInfo: { name: 'orvel-agent', version: '1.5.1' }, protocolVersion: '2025-06-18' },
};
const INITIALIZED = { jsonrpc: '2.0', method: 'notifications/initialized', params: {} };
const call = (id, name, args) => ({ id, jsonrpc: '2.0', method: 'tools/call', params: { arguments: args, name } });
const TARGET = { kind: 'desktop', display_id: 'primary', session: 'default' };

// Spawns the double the way the app does (stdio pipes), speaking raw JSON lines.
function driver(scenario) {
  const child = spawn(process.execPath, ['-e', "import('./mcp.mjs').then(m => m.runMcp(JSON.parse(process.env.SCEN)))"], {
    cwd: HERE, env: { ...process.env, SCEN: JSON.stringify(scenario) }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  children.add(child);
  const lines = [];
  const waiters = [];
  let buf = '';
  const stderr = [];
  child.stderr.on('data', (c) => stderr.push(c));
  child.stdout.on('data', (c) => {
    buf += c;
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      lines.push(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
      for (const w of [...waiters]) w();
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // Far above a quiet machine's needs: the suite runs beside a sanitizer build on two cores.
  const until = (pred, ms = 30000) => new Promise((resolve, reject) => {
    const check = () => {
      const hit = lines.find(pred);
      if (hit === undefined) return false;
      waiters.splice(waiters.indexOf(check), 1);
      clearTimeout(timer);
      resolve(hit);
      return true;
    };
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(check), 1);
      reject(new Error(`no matching line; got:\n${lines.join('\n').slice(0, 2000)}`));
    }, ms);
    waiters.push(check);
    check();
  });
  const send = (msg) => child.stdin.write((typeof msg === 'string' ? msg : JSON.stringify(msg)) + '\n');
  const reply = async (id) => JSON.parse(await until((l) => { try { return JSON.parse(l).id === id; } catch { return false; } }));
  const request = (msg) => { send(msg); return reply(msg.id); };
  const handshake = async () => {
    const init = await request(INIT);
    send(INITIALIZED);
    return init;
  };
  const alive = () => child.exitCode === null && child.signalCode === null;
  return { child, lines, until, send, reply, request, handshake, exited, alive, stderr };
}

const toolText = (r) => r.result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

test('handshake, tool list, click and real PNG screenshots; every message recorded verbatim', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'cua-mcp-'));
  after(() => rmSync(dir, { recursive: true, force: true }));
  const cases = [
    { screenshot: { width: 7, height: 5, channels: 3 }, max: 0, want: [7, 5, 2] },
    { screenshot: { width: 640, height: 400, channels: 4 }, max: 0, want: [640, 400, 6] },
    { screen: { width: 1440, height: 900, scale: 2 }, max: 0, want: [2880, 1800, 6] },
    { screenshot: { width: 300, height: 200, fit: true }, max: 150, want: [150, 100, 6] },
  ];
  for (const [i, c] of cases.entries()) {
    const record = join(dir, `rec${i}.jsonl`);
    const d = driver({ name: 'fake-cua', version: `9.${i}`, record, ...c });
    const init = await d.handshake();
    assert.deepEqual(init.result.serverInfo, { name: 'fake-cua', version: `9.${i}` });
    assert.equal(init.result.protocolVersion, '2025-06-18');

    const list = await d.request({ id: 2, jsonrpc: '2.0', method: 'tools/list', params: {} });
    assert.deepEqual(list.result.tools.map((t) => t.name), [
      'hotkey', 'press_key', 'move_cursor', 'click', 'scroll', 'drag', 'type_text',
      'get_cursor_position', 'get_screen_size', 'get_desktop_state', 'clipboard_read', 'clipboard_write',
    ]);

    // Spacing and a float written as 640.0 must survive into the record untouched.
    const clickLine = '{"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"button":"left","count":1,"target":{"display_id":"primary","kind":"desktop","session":"s"},"x":640.0,"y": 2.5},"name":"click"}}';
    d.send(clickLine);
    const click = await d.reply(3);
    assert.notEqual(click.result.isError, true, toolText(click));

    const shot = await d.request(call(4, 'get_desktop_state', { max_image_dimension: c.max }));
    const img = shot.result.content.find((x) => x.type === 'image');
    assert.equal(img.mimeType, 'image/png');
    const hdr = readPng(Buffer.from(img.data, 'base64'));
    assert.deepEqual([hdr.width, hdr.height, hdr.colorType], c.want);

    d.child.stdin.end();
    assert.deepEqual(await d.exited, { code: 0, signal: null });
    const recorded = readFileSync(record, 'utf8').split('\n');
    assert.deepEqual(recorded, [
      JSON.stringify(INIT), JSON.stringify(INITIALIZED),
      JSON.stringify({ id: 2, jsonrpc: '2.0', method: 'tools/list', params: {} }),
      clickLine, JSON.stringify(call(4, 'get_desktop_state', { max_image_dimension: c.max })), '',
    ]);
  }
});

test('tool answers follow the scenario', async () => {
  const d = driver({
    screen: { width: 1440, height: 900, scale: 2 }, cursor: { x: 720, y: 33.5 }, clipboard: 'hello',
    legacy: true, refuse: { type_text: 'permissions_pending', press_key: { text: '  ' } },
  });
  await d.handshake();
  const rows = [
    // [tool, args, isError, check]
    ['click', { target: TARGET, x: 1, y: 2 }, true, (r) => assert.match(toolText(r).toLowerCase(), /target/)],
    ['click', { scope: 'desktop', x: 1, y: 2 }, false, () => {}],
    ['scroll', { scope: 'desktop', direction: 'down', amount: 3 }, false, () => {}],
    ['drag', { scope: 'desktop', from_x: 1, from_y: 2, to_x: 3 }, true, (r) => assert.match(toolText(r), /to_y/)],
    ['move_cursor', { x: 1, y: 2 }, true, (r) => assert.match(toolText(r), /target/)],
    ['type_text', { scope: 'desktop', text: 'x' }, true,
      (r) => assert.equal(r.result.structuredContent.refusal.code, 'permissions_pending')],
    ['press_key', { scope: 'desktop', key: 'a' }, true, (r) => assert.equal(toolText(r).trim(), '')],
    ['get_cursor_position', {}, false, (r) => assert.deepEqual(r.result.structuredContent, { x: 720, y: 33.5 })],
    ['get_screen_size', {}, false,
      (r) => assert.deepEqual(JSON.parse(toolText(r)), { width: 1440, height: 900, scale_factor: 2 })],
    ['clipboard_read', { include_text: true }, false, (r) => assert.equal(r.result.structuredContent.text, 'hello')],
    ['clipboard_write', { text: 'bye' }, false, () => {}],
    ['clipboard_read', { include_text: true }, false, (r) => assert.equal(r.result.structuredContent.text, 'bye')],
  ];
  let id = 3;
  for (const [tool, args, isError, check] of rows) {
    const r = await d.request(call(id++, tool, args));
    assert.equal(r.result.isError === true, isError, `${tool}: ${JSON.stringify(r)}`);
    check(r);
  }
  d.child.kill('SIGKILL');
});

test('strict mode reads arguments as the Linux driver does', async () => {
  const d = driver({ strict: true, screen: { width: 1512, height: 982, scale: 2 }, screenshot: { channels: 3, fit: true } });
  await d.handshake();
  const DESKTOP = { kind: 'desktop', display_id: 'primary' };
  const ok = (r) => assert.notEqual(r.result.isError, true, toolText(r));
  const refused = (start, code) => (r) => {
    assert.equal(r.result.isError, true);
    assert.ok(toolText(r).startsWith(start), toolText(r));
    assert.equal(r.result.structuredContent.code, code);
  };
  const invalid = (start) => refused(start, 'invalid_arguments');
  const badTarget = refused('desktop target accepts only kind and display_id', 'invalid_action_target');
  const rows = [
    ['get_desktop_state', { max_image_dimension: 1280 },
      invalid('get_desktop_state: invalid arguments: unknown field `max_image_dimension`')],
    // The whole display whatever "fit" says: the image first, then a line of text.
    ['get_desktop_state', { session: 's', screenshot_out_file: '/nonexistent' }, (r) => {
      ok(r);
      const [image, text] = r.result.content;
      assert.equal(image.mimeType, 'image/png');
      const png = readPng(Buffer.from(image.data, 'base64'));
      assert.deepEqual([png.width, png.height, png.colorType], [3024, 1964, 2]);
      assert.deepEqual(text, { type: 'text', text: '✅ Desktop screenshot 3024x1964 (screen 3024x1964)' });
      assert.deepEqual(r.result.structuredContent, {
        platform: 'linux', display: ':0', screenshot_width: 3024, screenshot_height: 1964,
        screen_width: 3024, screen_height: 1964, scale_factor: 2, screenshot_mime_type: 'image/png',
      });
    }],
    ['get_cursor_position', { session: 's', x: 1 }, invalid('get_cursor_position: invalid arguments: unknown field `x`')],
    ['get_screen_size', { session: 's' }, ok],
    ['clipboard_read', { include_text: true, session: 's' }, ok],
    ['clipboard_write', { text: 'a', extra: 1 }, invalid('clipboard_write: invalid arguments: unknown field `extra`')],
    ['click', { target: TARGET, x: 1, y: 2 }, badTarget],
    ['click', { target: { kind: 'window', display_id: 'primary' }, x: 1, y: 2 }, badTarget],
    ['click', { target: DESKTOP, scope: 'desktop', x: 1, y: 2 }, invalid('click: invalid arguments: ')],
    // Input tools drop arguments they do not know.
    ['click', { target: DESKTOP, x: 1, y: 2, session: 's', modifier: ['ctrl'], extra: true }, ok],
    ['click', { scope: 'desktop', x: 1, y: 2 }, ok],
    ['scroll', { scope: 'desktop', direction: 'down', amount: 3 }, invalid('scroll: invalid arguments: missing field `x`')],
    ['scroll', { target: DESKTOP, direction: 'down', amount: 3, x: 1 }, invalid('scroll: invalid arguments: missing field `y`')],
    ['scroll', { scope: 'desktop', direction: 'down', amount: 3, x: 1, y: 2 }, ok],
    ['hotkey', { scope: 'desktop', keys: ['a'] }, invalid('hotkey: invalid arguments: ')],
    ['hotkey', { scope: 'desktop', keys: ['ctrl', 'a'] }, ok],
    ['press_key', { scope: 'desktop', key: 'a', modifiers: ['shift'] }, ok],
  ];
  let id = 3;
  for (const [tool, args, check] of rows) {
    const r = await d.request(call(id++, tool, args));
    check(r);
  }
  d.child.kill('SIGKILL');
});

test('the Linux driver\'s answers: no pointer, no text on the clipboard, a display that changes resolution', async () => {
  const d = driver({
    cursor: null, clipboard: null,
    screens: [{ width: 1280, height: 800, scale: 1 }, { width: 1920, height: 1080, scale: 1 }],
  });
  await d.handshake();
  const size = (r) => [r.result.structuredContent.screenshot_width, r.result.structuredContent.screenshot_height];
  const screen = (r) => [r.result.structuredContent.width, r.result.structuredContent.height];
  const rows = [
    ['get_cursor_position', {}, (r) => assert.deepEqual(r.result.structuredContent, { source: 'synthetic', available: false })],
    ['clipboard_read', { include_text: true }, (r) => {
      assert.deepEqual(r.result.structuredContent, { text: null });
      assert.equal(toolText(r), 'Clipboard read succeeded (1 available type(s); text requested).');
    }],
    ['get_screen_size', {}, (r) => assert.deepEqual(screen(r), [1280, 800])],
    ['get_desktop_state', {}, (r) => assert.deepEqual(size(r), [1280, 800])],
    ['get_desktop_state', {}, (r) => assert.deepEqual(size(r), [1920, 1080])],
    ['get_screen_size', {}, (r) => assert.deepEqual(screen(r), [1920, 1080])],
    ['get_desktop_state', {}, (r) => assert.deepEqual(size(r), [1920, 1080])],
    ['clipboard_write', { text: 'now text' }, () => {}],
    ['clipboard_read', { include_text: true }, (r) => assert.equal(r.result.structuredContent.text, 'now text')],
  ];
  let id = 3;
  for (const [tool, args, check] of rows) {
    const r = await d.request(call(id++, tool, args));
    assert.notEqual(r.result.isError, true, `${tool}: ${JSON.stringify(r)}`);
    check(r);
  }
  d.child.kill('SIGKILL');
});

test('"linux" permissions print the Linux driver\'s lines without its daemon', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'fake-perm-'));
  const file = join(dir, 'scenario.json');
  writeFileSync(file, JSON.stringify({ permissions: 'linux' }));
  const child = spawn(join(HERE, '..', 'cua-driver'), ['permissions', 'status'], {
    env: { ...process.env, CUA_FAKE_SCENARIO: file }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (c) => { out += c; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  rmSync(dir, { recursive: true, force: true });
  assert.equal(code, 0);
  assert.equal(out, 'Accessibility:    ❓ unknown\nScreen Recording: ❓ unknown\n');
});

test('raw protocol lines: at start, replacing a reply, duplicates after a reply; delays reorder replies', async () => {
  const d = driver({
    raw: [
      'not json at all',
      { lines: [{ jsonrpc: '2.0', id: 1, result: { bogus: true } }] },
      { after: { method: 'tools/list' }, mode: 'instead', lines: [{ jsonrpc: '2.0', id: '{{id}}', result: { tools: [{ name: 'click' }, { title: 'no name' }] } }] },
      { after: { tool: 'move_cursor' }, lines: ['{"jsonrpc":"2.0","id":{{id}},"result":{"dup":1}}', '{"jsonrpc":"2.0","id":"4","result":{}}', '{"jsonrpc":"2.0","id":4.5,"result":{}}'] },
    ],
    delays: { click: 300 },
  });
  assert.equal(await d.until(() => true), 'not json at all');
  // The two start lines may arrive in separate reads.
  const stale = await d.until((l) => l.includes('bogus'));
  assert.equal(d.lines.indexOf(stale), 1);
  assert.deepEqual(JSON.parse(stale).result, { bogus: true }); // stale "reply" to id 1 before any request
  await d.handshake();
  const list = await d.request({ id: 2, jsonrpc: '2.0', method: 'tools/list', params: {} });
  assert.deepEqual(list.result.tools, [{ name: 'click' }, { title: 'no name' }]);
  assert.equal(d.lines.filter((l) => l.includes('"id":2')).length, 1);

  d.send(call(3, 'click', { target: TARGET, x: 1, y: 1 }));
  d.send(call(4, 'move_cursor', { target: TARGET, x: 1, y: 1 }));
  await d.reply(3);
  const ids = d.lines.map((l) => { try { return JSON.parse(l).id; } catch { return undefined; } });
  assert.deepEqual(ids.slice(-5), [4, 4, '4', 4.5, 3]);
  d.child.kill('SIGKILL');
});

test('lifetime: end of input, SIGTERM, crash mid-call, stderr bytes', async () => {
  const rows = [
    // [scenario, action, still alive afterwards]
    [{}, (d) => d.child.stdin.end(), false],
    [{ ignoreEof: true }, (d) => d.child.stdin.end(), true],
    [{}, (d) => d.child.kill('SIGTERM'), false],
    [{ ignoreSigterm: true }, (d) => d.child.kill('SIGTERM'), true],
    [{ crashOn: 'click' }, (d) => d.send(call(3, 'click', { target: TARGET, x: 1, y: 1 })), false],
  ];
  await Promise.all(rows.map(async ([scenario, act, alive]) => {
    const d = driver({ ...scenario, stderr: ['plain line', { base64: Buffer.from([0x66, 0xff, 0xfe]).toString('base64') }] });
    await d.handshake();
    act(d);
    // An end is waited for; staying alive is judged after a pause.
    await within(d.exited, alive ? 500 : 30000);
    assert.equal(d.alive(), alive, JSON.stringify(scenario));
    assert.ok(!d.lines.some((l) => l.includes('"id":3')), 'crashed call must not be answered');
    d.child.kill('SIGKILL');
    await d.exited;
    assert.deepEqual(Buffer.concat(d.stderr), Buffer.from([...Buffer.from('plain line\n'), 0x66, 0xff, 0xfe, 0x0a]));
  }));
});
