// What the computer link and the events stream share: the upgrade routing for one path,
// attempt records, scripted refusals, numbered connection records with their frames and
// close, the error and `answer` helper of their controls, and the controls both have. Each
// feature keeps its own checks, automatic answers and extra controls.
import { performance } from 'node:perf_hooks';
import { WebSocket } from 'ws';
import { answerUpgrade, parseJson, send } from './core.mjs';

// The per-reset state of one socket feature; `extra` adds the feature's own fields.
export function socketState(extra = {}) {
  return {
    epoch: performance.now(), // times in the records count from the reset
    conns: [], // {record, ws, closing: 'brain' | null, ...}
    attempts: [], // every handshake
    refusal: null, // {status} or {hang: true}, with times left
    hung: new Set(), // refused sockets held open without an answer
    ...extra,
  };
}

// For onReset: the old state's sockets must not outlive it.
export function cutSockets(state) {
  for (const c of state.conns) c.ws.terminate();
  for (const s of state.hung) s.destroy();
}

export function sendFrame(ws, data, options = {}) {
  return new Promise((resolve, reject) => ws.send(data, options, (err) => (err ? reject(err) : resolve())));
}

// Routes upgrades to `path` (query aside; a text, or a RegExp the path must match) to
// handshake(req, socket, head, query) and
// answers handshakes ws rejects. Returns upgrade(req, socket, head, attempt, accepted),
// which completes a handshake and marks its attempt.
export function serveUpgrades(brain, path, wss, handshake) {
  const attemptOf = new WeakMap(); // request -> its attempt record
  wss.on('wsClientError', (err, socket, req) => {
    const status = req.method === 'GET' ? 400 : 405;
    const attempt = attemptOf.get(req);
    if (attempt) attempt.status = status;
    answerUpgrade(socket, status, { detail: err.message });
  });

  const matches = typeof path === 'string' ? (p) => p === path : (p) => path.test(p);
  brain.onUpgrade((req, socket, head) => {
    const q = req.url.indexOf('?');
    if (!matches(q === -1 ? req.url : req.url.slice(0, q))) return false;
    handshake(req, socket, head, q === -1 ? '' : req.url.slice(q + 1));
    return true;
  });

  return (req, socket, head, attempt, accepted) => {
    attemptOf.set(req, attempt);
    wss.handleUpgrade(req, socket, head, (ws) => {
      attempt.status = 101;
      accepted(ws);
    });
  };
}

// status stays null when the peer leaves before the handshake completes.
export function recordAttempt(state, req, extra = {}) {
  const attempt = { at: performance.now() - state.epoch, path: req.url, status: null, ...extra };
  state.attempts.push(attempt);
  return attempt;
}

// Answers the handshake when a scripted refusal applies; true when it did.
export function refused(state, socket, attempt) {
  const refusal = state.refusal;
  if (!refusal || refusal.times <= 0) return false;
  refusal.times -= 1;
  if (refusal.hang) {
    attempt.status = 'hang';
    state.hung.add(socket);
    socket.on('close', () => state.hung.delete(socket));
    return true;
  }
  attempt.status = refusal.status;
  answerUpgrade(socket, refusal.status);
  return true;
}

// {status} or {hang: true} for the next `times` handshakes (default: until reset);
// neither clears the refusal.
export function setRefusal(state, { status, hang, times } = {}) {
  if (status !== undefined && hang) throw new ControlError(400, 'refuse takes a status or hang, not both');
  if (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599)) {
    throw new ControlError(400, 'status must be an integer from 200 to 599');
  }
  if (times !== undefined && !(Number.isInteger(times) && times > 0)) {
    throw new ControlError(400, 'times must be a positive integer');
  }
  if (status === undefined && !hang) state.refusal = null;
  else state.refusal = { status, hang: !!hang, times: times ?? Infinity };
}

// Numbers and records an accepted connection: every frame the peer sends, and how it
// ended. `fields` go between params and headers in the record; `peer` names the other
// side in close.by; onJson(json) sees each text frame's JSON (null when not JSON).
// Protocol pings get a pong (the server must be made with autoPong: false), except while
// silent() holds; then a close frame from the peer goes unanswered too, for good.
export function openConnection(state, ws, req, { query, params, fields = {}, peer, onJson, silent = () => false }) {
  const now = () => performance.now() - state.epoch;
  const record = {
    n: state.conns.length + 1,
    query,
    params, // a repeated key keeps its last value
    ...fields,
    headers: req.headers,
    opened: now(),
    frames: [],
    close: null,
    error: null,
  };
  const conn = { record, ws, closing: null, now, closeSent: null };
  state.conns.push(conn);

  ws.on('message', (data, isBinary) => {
    const at = now();
    if (isBinary) return record.frames.push({ at, kind: 'binary', base64: data.toString('base64') });
    const text = data.toString('utf8');
    const json = parseJson(text) ?? null;
    record.frames.push({ at, kind: 'text', text, json });
    onJson?.(json);
  });
  ws.on('ping', (data) => {
    record.frames.push({ at: now(), kind: 'ping', base64: data.toString('base64') });
    if (!silent() && ws.readyState === WebSocket.OPEN) ws.pong(data);
  });
  // ws answers a close frame by calling close() itself; a silent brain never does. Closes
  // the controls ask for (closeConnection) still go out.
  const close = ws.close.bind(ws);
  ws.close = (...args) => {
    if (silent() && !conn.closeAsked) return;
    close(...args);
  };
  ws.on('pong', (data) => record.frames.push({ at: now(), kind: 'pong', base64: data.toString('base64') }));
  // A frame ws rejects (too big, bad UTF-8, bad opcode): ws closes the socket itself.
  ws.on('error', (err) => {
    record.error = err.message;
    conn.closing ??= 'brain';
  });
  ws.on('close', (code, reason) => {
    const by = conn.closing ?? (code === 1006 ? 'drop' : peer);
    // 1005: the close frame carried no code.
    record.close = {
      code: code === 1005 ? null : code,
      reason: reason.toString('utf8'),
      by,
      at: now(),
      sent: conn.closeSent,
    };
  });
  return conn;
}

export const isOpen = (conn) => conn.ws.readyState === WebSocket.OPEN;

// The open connection a control acts on: number n when given, else the latest open one;
// none throws error().
export function openTarget(conns, n, error) {
  const conn = n === undefined || n === null ? conns.findLast(isOpen) : conns.find((c) => c.record.n === n);
  if (!conn || !isOpen(conn)) throw error();
  return conn;
}

// Without a code the close frame carries none.
export function closeConnection(conn, code, reason) {
  conn.closeAsked = true;
  try {
    if (code === undefined || code === null) conn.ws.close();
    else conn.ws.close(code, reason ?? '');
  } catch (err) {
    throw new ControlError(400, err.message); // a code or reason ws will not put on the wire
  } finally {
    conn.closeAsked = false;
  }
  conn.closing = 'brain';
  conn.closeSent ??= conn.now();
}

// Cuts the TCP connection without a close frame.
export function dropConnection(conn) {
  conn.closing = 'brain';
  conn.closeSent ??= conn.now();
  conn.ws.terminate();
}

// An error a control turns into its HTTP answer.
export class ControlError extends Error {
  constructor(status, detail) {
    super(detail);
    this.status = status;
  }
}

// A control handler from handler(body), which returns extra fields for the {ok: true}
// answer; an error with a status becomes that answer.
export function answer(handler) {
  return async (req, res, body) => {
    let extra;
    try {
      extra = await handler(body);
    } catch (err) {
      if (!Number.isInteger(err.status)) throw err;
      return send(res, err.status, { detail: err.message });
    }
    send(res, 200, { ok: true, ...extra });
  };
}

// The controls every socket has, under /__control/<name>/; `socket` is the feature's
// in-process object.
export function installSocketControls(brain, name, socket) {
  const at = `/__control/${name}/`;
  brain.control(`${at}connections`, (req, res) =>
    send(res, 200, { connections: socket.connections(), attempts: socket.attempts() }),
  );
  brain.control(`${at}send`, answer((body) => socket.send(body, body.conn)));
  brain.control(`${at}close`, answer((body) => socket.close(body.code, body.reason, body.conn)));
  brain.control(`${at}drop`, answer((body) => socket.drop(body.conn)));
  brain.control(`${at}refuse`, answer((body) => socket.refuse(body)));
}
