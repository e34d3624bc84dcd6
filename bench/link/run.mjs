// Computer link benchmark: operation latency through the real app (brain double in this
// process, app linked to it, fake driver answering at once), a bare WebSocket echo over
// loopback for comparison, screenshot reply throughput, and the whole screenshot operation
// (max 1280, JPEG) against the re-encoding alone of the same picture.
//
//   ORVEL_BIN=build/orvel-agent xvfb-run -a node bench/link/run.mjs   (or: make bench-link)
//
// LINK_BENCH_PICTURE names the PNG capture for the screenshot operation (default: the
// build folder's bench-capture-3024x1964.png, else a generated 3024x1964 page of text-like
// marks); LINK_BENCH_ONLY=screenshot runs that part alone.
//
// Prints a report; never fails on numbers.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import https from 'node:https';
import { createRequire } from 'node:module';
import os from 'node:os';
import { dirname, join } from 'node:path';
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
const STANDIN_DRIVER = fileURLToPath(new URL('./driver-standin', import.meta.url));
const TOKEN = 'bench';

const OPS = 10000;
const OPS_WARMUP = 200;
const SHOTS = 10;
const SHOTS_WARMUP = 2;
const MIB = 1024 * 1024;
const SHOT_SIZES = [1 * MIB, 4 * MIB]; // raw RGB bytes of the picture
const OPERATIONS = 25;
const OPERATIONS_WARMUP = 5;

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

// A page of dark text-like marks on white, as a screen capture holds; filter Sub, zlib's
// default level.
function textPagePng(width, height) {
  const stride = 1 + width * 3;
  const raw = Buffer.alloc(stride * height, 255);
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) / 16777216;
  for (let top = 40; top + 24 < height; top += 36) {
    for (let x = 60; x < width - 60;) {
      const w = 6 + Math.floor(rand() * 14);
      const h = 10 + Math.floor(rand() * 12);
      const shade = Math.floor(rand() * 80);
      for (let y = top + 22 - h; y < top + 22; y++) {
        for (let i = x; i < Math.min(x + w, width); i++) raw.fill(shade, y * stride + 1 + i * 3, y * stride + 4 + i * 3);
      }
      x += w + 2 + (rand() < 0.15 ? 14 : 0);
    }
  }
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    for (let i = stride - 1; i > 3; i--) raw[row + i] = (raw[row + i] - raw[row + i - 3]) & 255;
    raw[row] = 1;
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(raw)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- the brain double, in this process

async function startBrainDouble(tls) {
  const brain = createBrain({ token: TOKEN });
  // The app checks the brain's status besides keeping the link.
  brain.route('GET', /^\/api\/status$/, (req, res, match, body, state) => {
    if (!brain.authorized(req)) return send(res, 401, { detail: 'Wrong access code' });
    // No scripted answer: a brain that is up.
    if (!state.status) return send(res, 200, { ok: true });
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

async function startApp(bus, brain, { picture, caFile, driver = FAKE_DRIVER, env: extraEnv = {} }) {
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
    driverPath: driver,
  }));
  const env = { ...envFor(home.home, bus), CUA_FAKE_SCENARIO: scenarioFile, ...extraEnv };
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

// The whole screenshot operation, max 1280, JPEG, timed two ways: as the brain sees it (sent
// to reply parsed), and the app's part: from the stand-in starting to write its answer line
// (it notes the moment in `answers`) to the last piece of the reply reaching the brain's
// socket. Both clocks are the system's monotonic one.
async function shotOperation(brain, answers) {
  log(`screenshot operation: ${OPERATIONS_WARMUP} + ${OPERATIONS}`);
  for (let i = 0; i < OPERATIONS_WARMUP; i++) await call(brain, { op: 'screenshot', id: `w${i}`, max: 1280 });
  const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;
  // ws keeps the TCP socket as _socket. A reader of its data events put before ws's own
  // notes each piece as it comes, before ws unmasks and parses it; a second reader changes
  // nothing else.
  let lastData = 0;
  brain.brain.state.link.conns.at(-1).ws._socket.prependListener('data', () => (lastData = monotonicMs()));
  const times = [];
  const appPart = [];
  let reply = null;
  for (let i = 0; i < OPERATIONS; i++) {
    ({ reply, ms: times[i] } = await call(brain, { op: 'screenshot', id: i, max: 1280 }));
    const answered = Number((await readFile(answers, 'utf8')).trim().split('\n').at(-1)) / 1e6;
    appPart.push(lastData - answered);
    forgetFrames(brain);
  }
  return { ...stats(times), appPart: stats(appPart).median, width: reply.width, height: reply.height,
    jpegBytes: Buffer.from(reply.image, 'base64').length };
}

// The re-encoding alone of the same file, in process, through the benchmarks binary.
async function reencodeAlone(file) {
  const bench = join(dirname(BIN), 'benchmarks');
  const { stdout } = await run(bench, ['--benchmark_filter=^BM_ReencodeFile/', '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
  { env: { ...process.env, REENCODE_PICTURE: file, REENCODE_MAX: '1280' }, maxBuffer: 16 * MIB });
  const median = JSON.parse(stdout).benchmarks.find((b) => b.aggregate_name === 'median');
  if (!median) throw new Error(`${bench} gave no BM_ReencodeFile median`);
  return median.real_time; // ms: the benchmark's unit
}

async function screenshotPart(bus, tmp) {
  // The screenshot benchmark's real capture when the build folder holds it (make bench makes it).
  const capture = join(dirname(BIN), 'bench-capture-3024x1964.png');
  let file = process.env.LINK_BENCH_PICTURE || (existsSync(capture) ? capture : null);
  if (!file) {
    file = join(tmp, 'text-page.png');
    await writeFile(file, textPagePng(3024, 1964));
  }
  const png = await readFile(file);
  const brain = await startBrainDouble(null);
  log(`starting the app (stand-in driver, ${file})`);
  const answers = join(tmp, 'standin-answers.txt');
  const app = await startApp(bus, brain, { driver: STANDIN_DRIVER,
    env: { STANDIN_PICTURE: file, STANDIN_ANSWERS: answers } });
  const samples = [];
  for (let i = 0; i < 200; i++) samples.push((await call(brain, { op: 'cursor', id: `c${i}` })).ms);
  const cursor = stats(samples);
  const operation = await shotOperation(brain, answers);
  await app.stop();
  cleanups.splice(cleanups.indexOf(app.stop), 1);
  const alone = await reencodeAlone(file);
  return { file, pngBytes: png.length, width: png.readUInt32BE(16), height: png.readUInt32BE(20), cursor, operation, alone };
}

function reportScreenshotPart(out, s) {
  out(`4. The screenshot operation, max 1280, JPEG q70: brain sends, stand-in driver answers at once, reply back`);
  out(`   picture: ${s.file} (${s.width}x${s.height}, ${(s.pngBytes / MIB).toFixed(2)} MiB PNG, ` +
    `${(Math.ceil(s.pngBytes / 3) * 4 / MIB).toFixed(2)} MiB base64)`);
  out(`   sent: ${s.operation.width}x${s.operation.height}, ${(s.operation.jpegBytes / 1024).toFixed(0)} KiB JPEG`);
  out('                                           median ms');
  out(`   whole operation, brain's round trip (median of ${OPERATIONS}) ${f1(s.operation.median).padStart(8)}`);
  out(`   driver's answer written to reply read     ${f1(s.operation.appPart).padStart(8)}`);
  out(`   cursor operation on the same link         ${f3(s.cursor.median).padStart(8)}`);
  out(`   re-encoding alone (encode_screenshot)     ${f1(s.alone).padStart(8)}`);
  out(`   answer to reply / re-encoding alone       ${(s.operation.appPart / s.alone).toFixed(2).padStart(7)}x`);
  out(`   round trip / re-encoding alone            ${(s.operation.median / s.alone).toFixed(2).padStart(7)}x`);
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
  if (process.env.LINK_BENCH_ONLY === 'screenshot') {
    const lines = [];
    reportScreenshotPart((t = '') => lines.push(t), await screenshotPart(bus, tmp));
    process.stdout.write(lines.join('\n') + '\n');
    return;
  }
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

  const operation = await screenshotPart(bus, tmp);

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
  reportScreenshotPart(out, operation);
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
