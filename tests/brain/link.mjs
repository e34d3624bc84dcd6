// The computer link: the WebSocket a computer keeps open at /api/computers/link. Every
// handshake and every frame is recorded; the brain side is driven by the test controls
// (link-controls.mjs) or, in-process, through the object installLink returns.
import { performance } from 'node:perf_hooks';
import { WebSocketServer } from 'ws';
import { answerUpgrade, isObject } from './core.mjs';
import * as sockets from './socket-double.mjs';
import { installLinkControls } from './link-controls.mjs';

const LINK_PATH = '/api/computers/link';
// Screenshot replies run to several megabytes.
const MAX_PAYLOAD = 64 * 1024 * 1024;

// The link's name for the error its controls answer with.
export const LinkError = sockets.ControlError;

export function installLink(brain) {
  // conns also hold waiting: Map(JSON id -> call); attempts also the authorization.
  brain.addState(() => ({
    link: sockets.socketState({ silent: false }), // silent: no automatic answers (pongs, close answers) while on
  }));
  brain.onReset((old) => sockets.cutSockets(old.link));

  // Pings are answered by hand so that silence can withhold the pong.
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_PAYLOAD, autoPong: false });
  const upgrade = sockets.serveUpgrades(brain, LINK_PATH, wss, handshake);

  function handshake(req, socket, head, query) {
    const link = brain.state.link;
    const authorization = req.headers.authorization ?? null;
    const attempt = sockets.recordAttempt(link, req, { authorization });
    if (sockets.refused(link, socket, attempt)) return;
    if (!brain.authorized(req)) {
      attempt.status = 401;
      return answerUpgrade(socket, 401, { detail: 'Wrong access code' });
    }
    upgrade(req, socket, head, attempt, (ws) => accept(link, ws, req, query, authorization));
  }

  function accept(link, ws, req, query, authorization) {
    const params = Object.fromEntries(new URLSearchParams(query));
    const conn = sockets.openConnection(link, ws, req, {
      query,
      params,
      fields: { authorization },
      peer: 'computer',
      silent: () => link.silent,
      onJson(json) {
        if (!isObject(json)) return;
        if (json.type === 'ping' && !link.silent) ws.send('{"type":"pong"}');
        if ('id' in json && 'ok' in json) settle(conn.waiting, JSON.stringify(json.id), json);
        // A consent answer; a missing "req" matches a question that had none.
        if (json.type === 'answer') settle(conn.asking, JSON.stringify(json.req ?? null), json);
      },
    });
    conn.waiting = new Map();
    conn.asking = new Map();
    ws.on('close', () => {
      for (const waiters of [conn.waiting, conn.asking]) {
        for (const w of waiters.values()) w.reject(new LinkError(504, 'link closed'));
        waiters.clear();
      }
    });
  }

  function settle(waiters, key, json) {
    const waiting = waiters.get(key);
    if (!waiting) return;
    waiters.delete(key);
    waiting.resolve(json);
  }

  // Sends a message and resolves with {reply, ms} once `waiters` gets an answer under `key`.
  function exchange(conn, waiters, key, message, timeoutMs, what) {
    if (typeof timeoutMs !== 'number' || !(timeoutMs >= 0)) throw new LinkError(400, 'timeout_ms must be a number');
    if (waiters.has(key)) throw new LinkError(409, `${what} is already waiting`);
    return new Promise((resolve, reject) => {
      const started = performance.now();
      const timer = setTimeout(() => {
        waiters.delete(key);
        reject(new LinkError(504, 'no reply'));
      }, timeoutMs);
      waiters.set(key, {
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
  }

  // The connection a control acts on: number n when given, else the latest open one.
  function target(n) {
    return sockets.openTarget(brain.state.link.conns, n, () => new LinkError(409, 'no open link'));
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
      if (message !== undefined) await sockets.sendFrame(ws, JSON.stringify(message));
      if (text !== undefined) await sockets.sendFrame(ws, text);
      if (base64 !== undefined) await sockets.sendFrame(ws, Buffer.from(base64, 'base64'), { binary: true });
      if (ping) await new Promise((resolve, reject) => ws.ping(undefined, undefined, (e) => (e ? reject(e) : resolve())));
    },

    // Sends an operation and resolves with {reply, ms} once a reply with the same id
    // arrives; rejects with a 504 LinkError when none comes in time or the link closes.
    async call(message, timeoutMs = 30000, n) {
      if (!isObject(message) || !('id' in message)) throw new LinkError(400, 'a call needs a message with an id');
      const conn = target(n);
      return exchange(conn, conn.waiting, JSON.stringify(message.id), message, timeoutMs, 'a call with that id');
    },

    // Asks for consent: sends the question's fields with "type": "ask" and resolves with
    // {reply, ms} once the computer answers for the same "req" (null when it has none).
    async ask(question = {}, timeoutMs = 70000, n) {
      if (!isObject(question)) throw new LinkError(400, 'a question must be an object');
      const conn = target(n);
      const message = { ...question, type: 'ask' };
      return exchange(conn, conn.asking, JSON.stringify(question.req ?? null), message, timeoutMs, 'a question with that req');
    },

    // Without a code the close frame carries none.
    close(code, reason, n) {
      if (code === undefined || code === null) {
        if (reason !== undefined && reason !== null) throw new LinkError(400, 'a reason needs a code');
      } else if (!Number.isInteger(code)) {
        throw new LinkError(400, 'code must be an integer');
      }
      sockets.closeConnection(target(n), code, reason);
    },

    // Cuts the TCP connection without a close frame.
    drop(n) {
      sockets.dropConnection(target(n));
    },

    silent(on) {
      brain.state.link.silent = !!on;
    },

    // {status} or {hang: true} for the next `times` handshakes (default: until reset);
    // neither clears the refusal.
    refuse(body) {
      sockets.setRefusal(brain.state.link, body);
    },
  };

  installLinkControls(brain, api);
  return api;
}
