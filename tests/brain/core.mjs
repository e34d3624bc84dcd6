// The brain double's core: in-memory state, the request log, CORS, the route,
// test-control and upgrade registries, and the generic controls (reset, status, silent,
// token, fail, delay, release, received). Feature modules add their own routes, controls and state.
import http from 'node:http';
import https from 'node:https';

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

export function send(res, code, body, headers = {}) {
  // A test may have the brain's good answers rewritten (garble.mjs); failures stay as they are.
  const answer = res.rewrite && code >= 200 && code < 300 ? res.rewrite(body) : body;
  const text = answer === undefined ? '' : JSON.stringify(answer);
  res.writeHead(code, { 'Content-Type': 'application/json', ...headers });
  res.end(text);
}

// A JSON body, or undefined when there is none or it is not JSON.
export function parseJson(text) {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function noContent(res) {
  res.writeHead(204);
  res.end();
}

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A request body that is a JSON object, else null.
export function objectBody(text) {
  const b = parseJson(text);
  return isObject(b) ? b : null;
}

// Ids arrive percent-encoded as one path segment; null when the encoding is broken.
export function decodeId(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function cors(req, res) {
  const origin = req.headers.origin;
  if (origin) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Vary', 'Origin');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
    // Downloads name their file in this header, which a page on another origin only
    // reads when it is exposed.
    res.setHeader('Access-Control-Expose-Headers', 'Content-Disposition');
  }
}

// A scripted failure answer: {status, body?} sends JSON, {status, text?} sends raw text.
export function sendFailure(res, f) {
  // A connection lost mid-answer. A few bytes that are no HTTP go first: a browser
  // silently sends the request again when a reused connection closes before any answer.
  if (f.drop) return res.socket?.end('\0\r\n\r\n', () => res.socket?.destroy());
  if (f.text !== undefined) {
    res.writeHead(f.status, { 'Content-Type': 'text/plain; charset=utf-8', ...(f.headers ?? {}) });
    return res.end(String(f.text));
  }
  return send(res, f.status, f.body, f.headers ?? {});
}

// Answers an upgrade request with a plain HTTP status instead of switching protocols,
// then closes the connection.
export function answerUpgrade(socket, status, body) {
  const text = body === undefined ? '' : JSON.stringify(body);
  const head = [
    `HTTP/1.1 ${status} ${http.STATUS_CODES[status] ?? 'Unknown'}`,
    ...(text ? ['Content-Type: application/json'] : []),
    `Content-Length: ${Buffer.byteLength(text)}`,
    'Connection: close',
  ];
  socket.once('finish', () => socket.destroy());
  socket.end(`${head.join('\r\n')}\r\n\r\n${text}`);
}

export function createBrain({ token = 'secret' } = {}) {
  const routes = [];
  const upgrades = []; // (req, socket, head) => took the socket?
  const controls = new Map();
  const parts = []; // () => partial state, merged into every fresh state
  const resetHooks = [];
  const tokenHooks = [];
  const rewrites = []; // (method, path, state) => (body => body) | null
  let fallback = null; // (req, res, url) => handled?, for requests outside /api

  const fresh = () => {
    const s = {
      token,
      status: null, // a scripted answer to GET /api/status; null: the live status record
      clockOffset: 0, // seconds added to the real time (/__control/clock)
      silent: false, // accept connections but never answer
      received: [], // every request to the brain, as seen
      failures: [], // scripted failures, checked before the routes
      delays: [], // scripted delays, before the failures and the routes
      held: [], // requests held until released: {method, path, release}
    };
    for (const p of parts) Object.assign(s, p());
    return s;
  };

  const brain = {
    state: null,
    // handler(req, res, match, body, state); match groups are still percent-encoded.
    route(method, pattern, handler) {
      routes.push({ method, pattern, handler });
    },
    // handler(req, res, body, state): body is the parsed JSON of a POST, else {}.
    control(path, handler) {
      controls.set(path, handler);
    },
    addState(part) {
      parts.push(part);
      brain.state = fresh();
    },
    onReset(hook) {
      resetHooks.push(hook);
    },
    // hook(token) after the access code changes.
    onToken(hook) {
      tokenHooks.push(hook);
    },
    // hook(method, path, state) gives a function that rewrites the JSON body of a good
    // answer to that request, or null to leave it alone.
    onAnswer(hook) {
      rewrites.push(hook);
    },
    // The brain's time in seconds since the epoch (fractional), as its records carry it.
    now() {
      return Date.now() / 1000 + brain.state.clockOffset;
    },
    setFallback(fn) {
      fallback = fn;
    },
    // handler(req, socket, head) returns true when it took the socket; upgrades nobody
    // takes get a 404.
    onUpgrade(handler) {
      upgrades.push(handler);
    },
    reset() {
      const old = brain.state;
      brain.state = fresh();
      for (const h of resetHooks) h(old);
    },
    authorized(req) {
      return req.headers.authorization === `Bearer ${brain.state.token}`;
    },
    // Wraps a route handler: a request without the access code gets the 401 instead.
    guard(handler) {
      return (req, res, ...rest) =>
        brain.authorized(req) ? handler(req, res, ...rest) : send(res, 401, { detail: 'Wrong access code' });
    },
    handle,
    upgrade,
    listen(opts) {
      return listen(brain, opts);
    },
  };
  brain.state = fresh();

  brain.control('/__control/reset', (req, res) => {
    const held = brain.state.held;
    brain.reset();
    // Held requests end (503) rather than hang the page.
    for (const h of held) h.release();
    send(res, 200, { ok: true });
  });
  brain.control('/__control/status', (req, res, body, state) => {
    state.status = { code: body.code ?? 200, body: body.body, headers: body.headers ?? {} };
    send(res, 200, { ok: true });
  });
  brain.control('/__control/silent', (req, res, body, state) => {
    state.silent = !!body.on;
    send(res, 200, { ok: true });
  });
  brain.control('/__control/token', (req, res, body, state) => {
    state.token = body.token;
    for (const h of tokenHooks) h(body.token);
    send(res, 200, { ok: true });
  });
  // {now: seconds}: from here the brain's clock runs on from that time; {} is real time.
  brain.control('/__control/clock', (req, res, body, state) => {
    if (body.now !== undefined && !Number.isFinite(body.now)) return send(res, 400, { detail: 'now is a number' });
    state.clockOffset = body.now === undefined ? 0 : body.now - Date.now() / 1000;
    send(res, 200, { ok: true });
  });
  brain.control('/__control/received', (req, res, body, state) => send(res, 200, state.received));
  // {path, method?, status | drop, body? | text?, headers?, times?}: path is exact, or a
  // prefix when it ends in "*"; times (default: until reset) counts the answers given;
  // `drop` cuts the connection instead of answering.
  brain.control('/__control/fail', (req, res, body, state) => {
    if (typeof body.path !== 'string' || !(Number.isInteger(body.status) || body.drop === true)) {
      return send(res, 400, { detail: 'fail needs a path and an integer status' });
    }
    state.failures.push({ ...body, times: body.times ?? Infinity });
    send(res, 200, { ok: true });
  });

  // {path, method?, ms? | hold?, times?}: the next `times` answers (default: until reset)
  // wait `ms` milliseconds, or with `hold` until /__control/release names them.
  brain.control('/__control/delay', (req, res, body, state) => {
    const ms = body.ms ?? 0;
    if (typeof body.path !== 'string' || !Number.isFinite(ms) || ms < 0) {
      return send(res, 400, { detail: 'delay needs a path and a non-negative ms' });
    }
    if (body.times !== undefined && !(Number.isInteger(body.times) && body.times > 0)) {
      return send(res, 400, { detail: 'times is a positive integer' });
    }
    state.delays.push({ path: body.path, method: body.method, ms, hold: !!body.hold, times: body.times ?? Infinity });
    send(res, 200, { ok: true });
  });
  // {path?, method?}: held requests matching them (all without a path) go on now.
  brain.control('/__control/release', (req, res, body, state) => {
    const go = state.held.filter((h) => matches(body, h.method, h.path));
    state.held = state.held.filter((h) => !go.includes(h));
    for (const h of go) h.release();
    send(res, 200, { ok: true, released: go.length });
  });

  const matches = (rule, method, path) =>
    (!rule.method || rule.method === method) &&
    (rule.path === undefined || (rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path));

  function delayFor(method, path) {
    const d = brain.state.delays.find((x) => x.times > 0 && matches(x, method, path));
    if (d) d.times -= 1;
    return d;
  }

  // Every API answer waits this long (BRAIN_DELAY_MS): the whole suite on a slow brain.
  const everyDelay = Math.max(0, Number(process.env.BRAIN_DELAY_MS) || 0);

  // The rule is taken, and a hold registered, as the request is logged: a release sent once
  // the log shows the request always finds it.
  async function wait(method, path, state) {
    const d = delayFor(method, path);
    const held = d?.hold ? new Promise((release) => state.held.push({ method, path, release })) : null;
    if (everyDelay) await sleep(everyDelay);
    if (held) await held;
    else if (d?.ms) await sleep(d.ms);
  }

  function failureFor(method, path) {
    const f = brain.state.failures.find(
      (x) =>
        x.times > 0 &&
        (!x.method || x.method === method) &&
        (x.path.endsWith('*') ? path.startsWith(x.path.slice(0, -1)) : x.path === path),
    );
    if (f) f.times -= 1;
    return f;
  }

  async function control(req, res, path) {
    const handler = controls.get(path);
    if (!handler) return send(res, 404, { detail: 'no such control' });
    let body = {};
    if (req.method === 'POST') {
      const text = await readBody(req);
      body = text ? parseJson(text) : {};
      if (body === null) body = {}; // "null" is as good as no body
      if (!isObject(body)) {
        return send(res, 400, { detail: 'control bodies are JSON objects' });
      }
    }
    return handler(req, res, body, brain.state);
  }

  async function dispatch(req, res) {
    const url = new URL(req.url, 'http://brain');
    if (url.pathname.startsWith('/__control/')) return control(req, res, url.pathname);
    const api = url.pathname.startsWith('/api/') || url.pathname === '/announce';
    if (!api && fallback && fallback(req, res, url)) return;
    cors(req, res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      return res.end();
    }
    const body = await readBody(req);
    const state = brain.state;
    const record = { method: req.method, path: url.pathname + url.search, headers: req.headers, body, answered: false };
    state.received.push(record);
    res.once('finish', () => (record.answered = true));
    if (state.silent) return; // the socket stays open and nothing comes back
    await wait(req.method, url.pathname, state);
    if (brain.state !== state) return send(res, 503, { detail: 'brain reset' });
    const failure = failureFor(req.method, url.pathname);
    if (failure) return sendFailure(res, failure);
    const rewrite = rewrites.map((h) => h(req.method, url.pathname, state)).filter(Boolean);
    if (rewrite.length) res.rewrite = (b) => rewrite.reduce((v, fn) => fn(v), b);
    for (const r of routes) {
      const match = r.method === req.method && url.pathname.match(r.pattern);
      if (match) return r.handler(req, res, match, body, state);
    }
    return send(res, 404, { detail: 'Not Found' });
  }

  async function handle(req, res) {
    try {
      await dispatch(req, res);
    } catch (err) {
      // A broken handler must not take the double down in the middle of a suite.
      process.stderr.write(`brain double: ${err.stack || err}\n`);
      if (!res.headersSent) send(res, 500, { detail: 'brain double failure' });
      else res.destroy();
    }
  }

  function upgrade(req, socket, head) {
    // Node drops its own error listener once a socket is upgraded; a client resetting
    // mid-handshake must not take the double down.
    socket.on('error', () => {});
    try {
      for (const h of upgrades) if (h(req, socket, head)) return;
    } catch (err) {
      process.stderr.write(`brain double: ${err.stack || err}\n`);
      socket.destroy();
      return;
    }
    answerUpgrade(socket, 404);
  }

  return brain;
}

function listen(brain, { port = 0, host = '127.0.0.1', cert, key } = {}) {
  const server = cert ? https.createServer({ cert, key }, brain.handle) : http.createServer(brain.handle);
  server.on('upgrade', brain.upgrade);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}
