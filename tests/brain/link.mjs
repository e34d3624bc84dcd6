// The computer link: the WebSocket a computer keeps open at /api/computers/link. Every
// handshake and every frame is recorded; the brain side is driven by the test controls
// (link-controls.mjs) or, in-process, through the object installLink returns.
import { performance } from 'node:perf_hooks';
import { WebSocketServer, WebSocket } from 'ws';
import { answerUpgrade, parseJson } from './core.mjs';
import { installLinkControls } from './link-controls.mjs';

const LINK_PATH = '/api/computers/link';
// Screenshot replies run to several megabytes.
const MAX_PAYLOAD = 64 * 1024 * 1024;

// An error a control turns into its HTTP answer.
export class LinkError extends Error {
  constructor(status, detail) {
    super(detail);
    this.status = status;
  }
}

const isObject = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

function sendFrame(ws, data, options = {}) {
  return new Promise((resolve, reject) => ws.send(data, options, (err) => (err ? reject(err) : resolve())));
}

export function installLink(brain) {
  brain.addState(() => ({
    link: {
      epoch: performance.now(), // times in the records count from the reset
      conns: [], // {record, ws, waiting: Map(JSON id -> call), closing: 'brain' | null}
      attempts: [], // every handshake: {at, path, status, authorization}
      silent: false, // no automatic answers (pongs) while on
      refusal: null, // {status} or {hang: true}, with times left
      hung: new Set(), // refused sockets held open without an answer
    },
  }));
  brain.onReset((old) => {
    for (const c of old.link.conns) c.ws.terminate();
    for (const s of old.link.hung) s.destroy();
  });

  // Pings are answered by hand so that silence can withhold the pong.
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_PAYLOAD, autoPong: false });
  const attemptOf = new WeakMap(); // request -> its attempt record
  wss.on('wsClientError', (err, socket, req) => {
    const status = req.method === 'GET' ? 400 : 405;
    const attempt = attemptOf.get(req);
    if (attempt) attempt.status = status;
    answerUpgrade(socket, status, { detail: err.message });
  });

  brain.onUpgrade((req, socket, head) => {
    const q = req.url.indexOf('?');
    if ((q === -1 ? req.url : req.url.slice(0, q)) !== LINK_PATH) return false;
    handshake(req, socket, head, q === -1 ? '' : req.url.slice(q + 1));
    return true;
  });

  function handshake(req, socket, head, query) {
    const link = brain.state.link;
    const authorization = req.headers.authorization ?? null;
    // status stays null when the computer leaves before the handshake completes
    const attempt = { at: performance.now() - link.epoch, path: req.url, status: null, authorization };
    link.attempts.push(attempt);

    const refusal = link.refusal;
    if (refusal && refusal.times > 0) {
      refusal.times -= 1;
      if (refusal.hang) {
        attempt.status = 'hang';
        link.hung.add(socket);
        socket.on('close', () => link.hung.delete(socket));
        return;
      }
      attempt.status = refusal.status;
      return answerUpgrade(socket, refusal.status);
    }
    if (!brain.authorized(req)) {
      attempt.status = 401;
      return answerUpgrade(socket, 401, { detail: 'Wrong access code' });
    }
    attemptOf.set(req, attempt);
    wss.handleUpgrade(req, socket, head, (ws) => {
      attempt.status = 101;
      accept(link, ws, req, query, authorization);
    });
  }

  function accept(link, ws, req, query, authorization) {
    const now = () => performance.now() - link.epoch;
    const record = {
      n: link.conns.length + 1,
      query,
      params: Object.fromEntries(new URLSearchParams(query)), // a repeated key keeps its last value
      authorization,
      headers: req.headers,
      opened: now(),
      frames: [],
      close: null,
      error: null,
    };
    const conn = { record, ws, waiting: new Map(), closing: null };
    link.conns.push(conn);

    ws.on('message', (data, isBinary) => {
      const at = now();
      if (isBinary) {
        record.frames.push({ at, kind: 'binary', base64: data.toString('base64') });
        return;
      }
      const text = data.toString('utf8');
      const json = parseJson(text) ?? null;
      record.frames.push({ at, kind: 'text', text, json });
      if (!isObject(json)) return;
      if (json.type === 'ping' && !link.silent) ws.send('{"type":"pong"}');
      if ('id' in json && 'ok' in json) {
        const key = JSON.stringify(json.id);
        const waiting = conn.waiting.get(key);
        if (waiting) {
          conn.waiting.delete(key);
          waiting.resolve(json);
        }
      }
    });
    ws.on('ping', (data) => {
      record.frames.push({ at: now(), kind: 'ping', base64: data.toString('base64') });
      if (!link.silent && ws.readyState === WebSocket.OPEN) ws.pong(data);
    });
    ws.on('pong', (data) => {
      record.frames.push({ at: now(), kind: 'pong', base64: data.toString('base64') });
    });
    // A frame ws rejects (too big, bad UTF-8, bad opcode): ws closes the link itself.
    ws.on('error', (err) => {
      record.error = err.message;
      conn.closing ??= 'brain';
    });
    ws.on('close', (code, reason) => {
      const by = conn.closing ?? (code === 1006 ? 'drop' : 'computer');
      // 1005: the close frame carried no code.
      record.close = { code: code === 1005 ? null : code, reason: reason.toString('utf8'), by, at: now() };
      for (const w of conn.waiting.values()) w.reject(new LinkError(504, 'link closed'));
      conn.waiting.clear();
    });
  }

  // The connection a control acts on: number n when given, else the latest open one.
  function target(n) {
    const conns = brain.state.link.conns;
    const open = (c) => c.ws.readyState === WebSocket.OPEN;
    const conn = n === undefined || n === null ? conns.findLast(open) : conns.find((c) => c.record.n === n);
    if (!conn || !open(conn)) throw new LinkError(409, 'no open link');
    return conn;
  }

  const api = {
    connections: () => brain.state.link.conns.map((c) => c.record),
    attempts: () => brain.state.link.attempts,
    // The record of the latest open connection, or null.
    latest() {
      try {
        return target().record;
      } catch {
        return null;
      }
    },

    // One frame per field given, in this order: message (as JSON text), text (verbatim),
    // base64 (a binary frame), ping (a protocol ping). Resolves once they are written.
    async send({ message, text, base64, ping } = {}, n) {
      if (text !== undefined && typeof text !== 'string') throw new LinkError(400, 'text must be a text');
      if (base64 !== undefined && typeof base64 !== 'string') throw new LinkError(400, 'base64 must be a text');
      if (message === undefined && text === undefined && base64 === undefined && !ping) {
        throw new LinkError(400, 'send needs a message, text, base64 or ping');
      }
      const { ws } = target(n);
      if (message !== undefined) await sendFrame(ws, JSON.stringify(message));
      if (text !== undefined) await sendFrame(ws, text);
      if (base64 !== undefined) await sendFrame(ws, Buffer.from(base64, 'base64'), { binary: true });
      if (ping) await new Promise((resolve, reject) => ws.ping(undefined, undefined, (e) => (e ? reject(e) : resolve())));
    },

    // Sends an operation and resolves with {reply, ms} once a reply with the same id
    // arrives; rejects with a 504 LinkError when none comes in time or the link closes.
    async call(message, timeoutMs = 30000, n) {
      if (!isObject(message) || !('id' in message)) throw new LinkError(400, 'a call needs a message with an id');
      if (typeof timeoutMs !== 'number' || !(timeoutMs >= 0)) throw new LinkError(400, 'timeout_ms must be a number');
      const conn = target(n);
      const key = JSON.stringify(message.id);
      if (conn.waiting.has(key)) throw new LinkError(409, 'a call with that id is already waiting');
      return new Promise((resolve, reject) => {
        const started = performance.now();
        const timer = setTimeout(() => {
          conn.waiting.delete(key);
          reject(new LinkError(504, 'no reply'));
        }, timeoutMs);
        conn.waiting.set(key, {
          resolve: (reply) => {
            clearTimeout(timer);
            resolve({ reply, ms: performance.now() - started });
          },
          reject: (err) => {
            clearTimeout(timer);
            reject(err);
          },
        });
        conn.ws.send(JSON.stringify(message));
      });
    },

    // Without a code the close frame carries none.
    close(code, reason, n) {
      if (code === undefined || code === null) {
        if (reason !== undefined && reason !== null) throw new LinkError(400, 'a reason needs a code');
      } else if (!Number.isInteger(code)) {
        throw new LinkError(400, 'code must be an integer');
      }
      const conn = target(n);
      try {
        if (code === undefined || code === null) conn.ws.close();
        else conn.ws.close(code, reason ?? '');
      } catch (err) {
        throw new LinkError(400, err.message); // a code or reason ws will not put on the wire
      }
      conn.closing = 'brain';
    },

    // Cuts the TCP connection without a close frame.
    drop(n) {
      const conn = target(n);
      conn.closing = 'brain';
      conn.ws.terminate();
    },

    silent(on) {
      brain.state.link.silent = !!on;
    },

    // {status} or {hang: true} for the next `times` handshakes (default: until reset);
    // neither clears the refusal.
    refuse({ status, hang, times } = {}) {
      if (status !== undefined && hang) throw new LinkError(400, 'refuse takes a status or hang, not both');
      if (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599)) {
        throw new LinkError(400, 'status must be an integer from 200 to 599');
      }
      if (times !== undefined && !(Number.isInteger(times) && times > 0)) {
        throw new LinkError(400, 'times must be a positive integer');
      }
      const link = brain.state.link;
      if (status === undefined && !hang) link.refusal = null;
      else link.refusal = { status, hang: !!hang, times: times ?? Infinity };
    },
  };

  installLinkControls(brain, api);
  return api;
}
