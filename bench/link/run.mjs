// Computer link benchmark: operation latency through the real app (brain double in this
// process, app linked to it, fake driver answering at once), a bare WebSocket echo over
// loopback for comparison, and screenshot reply throughput.
//
//   ORVEL_BIN=build/orvel-agent xvfb-run -a node bench/link/run.mjs   (or: make bench-link)
//
// Prints a report; never fails on numbers.
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import https from 'node:https';
import { createRequire } from 'node:module';
import os from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { deflateSync } from 'node:zlib';
import { BIN, envFor, launch, makeHome, startBus, stop, waitFor } from '../../tests/e2e/harness.mjs';
import { createBrain, send } from '../../tests/brain/core.mjs';
import { installLink } from '../../tests/brain/link.mjs';
import { crc32 } from '../../tests/fakes/cua_driver/png.mjs';

// ws lives in tests/node_modules; ESM ignores NODE_PATH, so resolve it from there.
const { WebSocket, WebSocketServer } = createRequire(new URL('../../tests/package.json', import.meta.url))('ws');

const run = promisify(execFile);
const FAKE_DRIVER = fileURLToPath(new URL('../../tests/fakes/cua-driver', import.meta.url));
const TOKEN = 'bench';

const OPS = 10000;
const OPS_WARMUP = 200;
const SHOTS = 10;
const SHOTS_WARMUP = 2;
const MIB = 1024 * 1024;
const SHOT_SIZES = [1 * MIB, 4 * MIB]; // raw RGB bytes of the picture

// Everything to end on the way out, newest first.
// A signal and the normal end may both ask; they share one pass, which also takes what
// is added while it runs.
const cleanups = [];
let cleaning = null;
function cleanupAll() {
  cleaning ??= (async () => {
    while (cleanups.length) {
      const fn = cleanups.pop();
      try {
        await fn();
      } catch (err) {
        process.stderr.write(`cleanup: ${err.message}\n`);
      }
    }
  })();
  return cleaning;
}
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    await cleanupAll();
    process.exit(130);
  });
}

const log = (text) => process.stderr.write(`bench: ${text}\n`);

// A server close waits for its connections; cleanup must not hang on one.
const within = (promise, ms) => Promise.race([promise, new Promise((resolve) => setTimeout(resolve, ms).unref())]);

// ---- statistics

function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const mid = s.length >> 1;
  const median = s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
  const p99 = s[Math.max(0, Math.ceil(0.99 * s.length) - 1)]; // nearest rank
  return { median, p99, n: s.length };
}

const f3 = (x) => x.toFixed(3);
const f1 = (x) => x.toFixed(1);

// ---- throw-away certificate authority and a server certificate for 127.0.0.1

async function makePki(dir) {
  const openssl = (args) => run('openssl', args);
  const conf = (cn, ext) => `[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = ${cn}\n[ext]\n${ext}`;
  await writeFile(join(dir, 'ca.cnf'), conf('Orvel Bench CA',
    'basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n'));
  await writeFile(join(dir, 'server.cnf'), conf('127.0.0.1',
    'basicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n' +
    'extendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1\nauthorityKeyIdentifier = keyid\n'));
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const p = (f) => join(dir, f);
  await openssl(['req', '-x509', '-config', p('ca.cnf'), '-extensions', 'ext', ...ec,
    '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', '2']);
  await openssl(['req', '-new', '-config', p('server.cnf'), ...ec, '-keyout', p('server.key'), '-out', p('server.csr')]);
  await openssl(['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-set_serial', '2',
    '-days', '2', '-extfile', p('server.cnf'), '-extensions', 'ext', '-out', p('server.pem')]);
  return {
    caFile: p('ca.pem'),
    ca: await readFile(p('ca.pem')),
    cert: await readFile(p('server.pem')),
    key: await readFile(p('server.key')),
  };
}

// ---- noise picture: random RGB stays about its raw size under any lossless encoder

function pngChunk(type, data) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([head, body, crc]);
}

function noisePng(width, height) {
  const stride = 1 + width * 3;
  const raw = randomBytes(stride * height);
  for (let y = 0; y < height; y++) raw[y * stride] = 0; // filter: none
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(raw, { level: 0 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- the brain double, in this process

async function startBrainDouble(tls) {
  const brain = createBrain({ token: TOKEN });
  // The app checks the brain's status besides keeping the link.
  brain.route('GET', /^\/api\/status$/, (req, res, match, body, state) => {
    if (!brain.authorized(req)) return send(res, 401, { detail: 'Wrong access code' });
    return send(res, state.status.code, state.status.body, state.status.headers);
  });
  const link = installLink(brain);
  const server = await brain.listen(tls ? { cert: tls.cert, key: tls.key } : {});
  cleanups.push(() => {
    for (const c of link.connections()) {
      try {
        link.drop(c.n);
      } catch {
        // already closed
      }
    }
    server.closeAllConnections();
    return within(new Promise((resolve) => server.close(() => resolve())), 2000);
  });
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
  return { brain, link, server, origin };
}

// ---- one app run: its own home, linked to `brain`, the fake driver showing `picture`

async function startApp(bus, brain, { picture, caFile }) {
  const home = await makeHome();
  cleanups.push(home.cleanup);
  const scenarioFile = join(home.home, 'driver.json');
  const mcp = { screen: { width: 1280, height: 800, scale: 1 } };
  if (picture) {
    mcp.screen = { width: picture.width, height: picture.height, scale: 1 };
    mcp.screenshot = { width: picture.width, height: picture.height, channels: 3, base64: picture.base64 };
  }
  await writeFile(scenarioFile, JSON.stringify({ mcp }));
  await mkdir(home.dataDir, { recursive: true });
  await writeFile(join(home.dataDir, 'settings.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Bench brain', url: brain.origin, token: TOKEN }],
    activeProfile: 'p1',
    sharing: true,
    computerName: 'Bench computer',
    driverPath: FAKE_DRIVER,
  }));
  const env = { ...envFor(home.home, bus), CUA_FAKE_SCENARIO: scenarioFile };
  if (caFile) env.SSL_CERT_FILE = caFile;
  const app = launch(env, ['--hidden']);
  const stopApp = async () => {
    if (app.exit) return;
    try {
      await stop(app);
    } catch {
      app.child.kill('SIGKILL');
      await app.exited;
    }
  };
  cleanups.push(stopApp);
  try {
    await waitFor('the hello', () => {
      if (app.exit) throw new Error(`the app ended early: ${JSON.stringify(app.exit)}\n${app.stderr}`);
      return brain.link.latest()?.frames.some((f) => f.json?.type === 'hello');
    }, 30000, 50);
  } catch (err) {
    throw new Error(`${err.message}\napp stderr:\n${app.stderr.slice(-4000)}`);
  }
  return { app, stop: stopApp };
}

// Frames are recorded by the double; dropping them keeps memory flat over long runs.
function forgetFrames(brain) {
  const rec = brain.link.latest();
  if (rec) rec.frames.length = 0;
}

async function call(brain, message) {
  const { reply, ms } = await brain.link.call(message, 60000);
  if (reply.ok !== true) throw new Error(`${message.op} failed: ${JSON.stringify(reply).slice(0, 500)}`);
  return { reply, ms };
}

async function opLatency(brain, label) {
  log(`${label}: ${OPS_WARMUP} + ${OPS} cursor operations`);
  let id = 0;
  for (let i = 0; i < OPS_WARMUP; i++) await call(brain, { op: 'cursor', id: `w${id++}` });
  forgetFrames(brain);
  const samples = new Float64Array(OPS);
  for (let i = 0; i < OPS; i++) {
    samples[i] = (await call(brain, { op: 'cursor', id: i })).ms;
    if (i % 1000 === 999) forgetFrames(brain);
  }
  return stats(samples);
}

async function shotThroughput(brain, label) {
  log(`${label}: ${SHOTS_WARMUP} + ${SHOTS} screenshots`);
  for (let i = 0; i < SHOTS_WARMUP; i++) await call(brain, { op: 'screenshot', id: `w${i}`, format: 'png' });
  forgetFrames(brain);
  const times = [];
  let imageBytes = 0;
  let replyBytes = 0;
  let width = 0;
  let height = 0;
  for (let i = 0; i < SHOTS; i++) {
    const { reply, ms } = await call(brain, { op: 'screenshot', id: i, format: 'png' });
    times.push(ms);
    // The frame as it came over the link: JSON with the base64 picture inside.
    const frame = brain.link.latest().frames.findLast((f) => f.json?.id === i);
    replyBytes = Buffer.byteLength(frame.text);
    imageBytes = Buffer.from(reply.image, 'base64').length;
    ({ width, height } = reply);
    forgetFrames(brain);
  }
  const { median } = stats(times);
  return { median, imageBytes, replyBytes, width, height };
}

// ---- bare echo over loopback with ws

async function echoLatency(tls, label) {
  log(`${label}: ${OPS_WARMUP} + ${OPS} echo round trips`);
  let wss;
  let server = null;
  if (tls) {
    server = https.createServer({ cert: tls.cert, key: tls.key });
    wss = new WebSocketServer({ server });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  } else {
    wss = new WebSocketServer({ port: 0, host: '127.0.0.1' });
    await new Promise((resolve) => wss.once('listening', resolve));
  }
  wss.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
  const port = (server ?? wss).address().port;
  const client = new WebSocket(`${tls ? 'wss' : 'ws'}://127.0.0.1:${port}`, tls ? { ca: tls.ca } : {});
  const close = async () => {
    client.terminate();
    for (const ws of wss.clients) ws.terminate();
    await within(new Promise((resolve) => wss.close(() => resolve())), 2000);
    if (server) await within(new Promise((resolve) => server.close(() => resolve())), 2000);
  };
  cleanups.push(close);
  await new Promise((resolve, reject) => {
    client.once('open', resolve);
    client.once('error', reject);
  });

  let pending = null;
  client.on('message', () => pending?.());
  const roundTrip = (i) => new Promise((resolve) => {
    const text = JSON.stringify({ op: 'cursor', id: i });
    const started = performance.now();
    pending = () => resolve(performance.now() - started);
    client.send(text);
  });
  for (let i = 0; i < OPS_WARMUP; i++) await roundTrip(i);
  const samples = new Float64Array(OPS);
  for (let i = 0; i < OPS; i++) samples[i] = await roundTrip(i);
  await close();
  cleanups.splice(cleanups.indexOf(close), 1);
  return stats(samples);
}

// ---- the run

async function main() {
  if (!BIN) throw new Error('ORVEL_BIN must name the orvel-agent binary');
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under xvfb-run -a');
  const began = performance.now();

  const tmp = await mkdtemp(join(os.tmpdir(), 'orvel-bench-'));
  cleanups.push(() => rm(tmp, { recursive: true, force: true }));
  const pki = await makePki(tmp);

  const pictures = SHOT_SIZES.map((bytes) => {
    const side = Math.round(Math.sqrt(bytes / 3));
    const png = noisePng(side, side);
    return { width: side, height: side, raw: side * side * 3, png: png.length, base64: png.toString('base64') };
  });

  const bus = await startBus();
  cleanups.push(bus.stop);
  const plain = await startBrainDouble(null);
  const secure = await startBrainDouble(pki);

  const echo = { ws: await echoLatency(null, 'echo ws'), wss: await echoLatency(pki, 'echo wss') };

  const road = {};
  const shots = { ws: [], wss: [] };
  for (const [name, brain, caFile] of [['ws', plain, null], ['wss', secure, pki.caFile]]) {
    for (const [i, picture] of pictures.entries()) {
      log(`starting the app (${name}, ${picture.width}x${picture.height} picture)`);
      const app = await startApp(bus, brain, { picture, caFile });
      // The latency run shares the first app run; cursor ignores the picture.
      if (i === 0) road[name] = await opLatency(brain, `app ${name}`);
      shots[name].push({ picture, ...(await shotThroughput(brain, `screenshots ${name} ${picture.width}x${picture.height}`)) });
      await app.stop();
      cleanups.splice(cleanups.indexOf(app.stop), 1);
    }
  }

  const seconds = (performance.now() - began) / 1000;
  const lines = [];
  const out = (s = '') => lines.push(s);
  out(`Computer link benchmark  ${new Date().toISOString()}`);
  out(`${os.cpus()[0]?.model ?? 'cpu'} x${os.cpus().length}, Node ${process.version}, ${BIN}`);
  out();
  out(`1-2. Operation latency, ${OPS} sequential round trips after ${OPS_WARMUP} warm-up (ms)`);
  out('   road                                    median      p99');
  const row = (name, s) => out(`   ${name.padEnd(38)} ${f3(s.median).padStart(8)} ${f3(s.p99).padStart(8)}`);
  row('app cursor op over ws', road.ws);
  row('app cursor op over wss', road.wss);
  row('bare ws echo (loopback)', echo.ws);
  row('bare wss echo (loopback)', echo.wss);
  out();
  out('   app / echo                              median      p99');
  const ratio = (name, a, b) =>
    out(`   ${name.padEnd(38)} ${(f1(a.median / b.median) + 'x').padStart(8)} ${(f1(a.p99 / b.p99) + 'x').padStart(8)}`);
  ratio('ws  (app ws / echo ws)', road.ws, echo.ws);
  ratio('wss (app wss / echo wss)', road.wss, echo.wss);
  out();
  out(`3. Screenshot replies, format png, no max: median of ${SHOTS} after ${SHOTS_WARMUP} warm-up`);
  out('   (send to complete reply at the brain; MiB = 2^20 bytes; reply = the JSON text frame, base64 inside)');
  out('   link  picture      raw MiB  image MiB  reply MiB  median ms  image MiB/s  reply MiB/s');
  for (const name of ['ws', 'wss']) {
    for (const s of shots[name]) {
      const secs = s.median / 1000;
      out(`   ${name.padEnd(5)} ${`${s.width}x${s.height}`.padEnd(11)} ${(s.picture.raw / MIB).toFixed(2).padStart(8)}` +
        ` ${(s.imageBytes / MIB).toFixed(2).padStart(10)} ${(s.replyBytes / MIB).toFixed(2).padStart(10)}` +
        ` ${f1(s.median).padStart(10)} ${f1(s.imageBytes / MIB / secs).padStart(12)}` +
        ` ${f1(s.replyBytes / MIB / secs).padStart(12)}`);
    }
  }
  out();
  out(`Whole run: ${f1(seconds)} s`);
  process.stdout.write(lines.join('\n') + '\n');
}

let failed = false;
try {
  await main();
} catch (err) {
  failed = true;
  process.stderr.write(`bench failed: ${err.stack || err}\n`);
} finally {
  await cleanupAll();
}
process.exit(failed ? 1 : 0);
