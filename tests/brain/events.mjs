// The events stream: the receive-only WebSocket at /api/events through which the brain
// pushes JSON events to its clients. The access code comes in the query (browsers cannot
// set headers on a WebSocket). Every handshake and every frame is recorded; the brain
// side is driven by the test controls (events-controls.mjs), in-process through the
// object installEvents returns, or by other modules of the double through emitEvent.
import { performance } from 'node:perf_hooks';
import { WebSocketServer, WebSocket } from 'ws';
import { answerUpgrade, parseJson } from './core.mjs';
import { installEventsControls } from './events-controls.mjs';

const EVENTS_PATH = '/api/events';

// An error a control turns into its HTTP answer.
export class EventsError extends Error {
  constructor(status, detail) {
    super(detail);
    this.status = status;
  }
}

const installed = new WeakMap(); // brain -> its events object

// Sends a JSON event to every open events connection; resolves with how many got it.
// A brain without the events stream, or with no client, has nobody to tell.
export function emitEvent(brain, event) {
  return installed.get(brain)?.emit(event) ?? Promise.resolve(0);
}

function sendFrame(ws, data, options = {}) {
  return new Promise((resolve, reject) => ws.send(data, options, (err) => (err ? reject(err) : resolve())));
}

export function installEvents(brain) {
  brain.addState(() => ({
    events: {
      epoch: performance.now(), // times in the records count from the reset
      conns: [], // {record, ws, closing: 'brain' | null}
      attempts: [], // every handshake: {at, path, status}
      refusal: null, // {status} or {hang: true}, with times left
      hung: new Set(), // refused sockets held open without an answer
    },
  }));
  brain.onReset((old) => {
    for (const c of old.events.conns) c.ws.terminate();
    for (const s of old.events.hung) s.destroy();
  });

  const wss = new WebSocketServer({ noServer: true });
  const attemptOf = new WeakMap(); // request -> its attempt record
  wss.on('wsClientError', (err, socket, req) => {
    const status = req.method === 'GET' ? 400 : 405;
    const attempt = attemptOf.get(req);
    if (attempt) attempt.status = status;
    answerUpgrade(socket, status, { detail: err.message });
  });

  brain.onUpgrade((req, socket, head) => {
    const q = req.url.indexOf('?');
    if ((q === -1 ? req.url : req.url.slice(0, q)) !== EVENTS_PATH) return false;
    handshake(req, socket, head, q === -1 ? '' : req.url.slice(q + 1));
    return true;
  });

  function handshake(req, socket, head, query) {
    const events = brain.state.events;
    // status stays null when the client leaves before the handshake completes
    const attempt = { at: performance.now() - events.epoch, path: req.url, status: null };
    events.attempts.push(attempt);

    const refusal = events.refusal;
    if (refusal && refusal.times > 0) {
      refusal.times -= 1;
      if (refusal.hang) {
        attempt.status = 'hang';
        events.hung.add(socket);
        socket.on('close', () => events.hung.delete(socket));
        return;
      }
      attempt.status = refusal.status;
      return answerUpgrade(socket, refusal.status);
    }
    // The same decoding as the record's params, so what is checked is what is shown.
    const params = Object.fromEntries(new URLSearchParams(query));
    if (params.token !== brain.state.token) {
      attempt.status = 401;
      return answerUpgrade(socket, 401, { detail: 'Wrong access code' });
    }
    attemptOf.set(req, attempt);
    wss.handleUpgrade(req, socket, head, (ws) => {
      attempt.status = 101;
      accept(events, ws, req, query, params);
    });
  }

  function accept(events, ws, req, query, params) {
    const now = () => performance.now() - events.epoch;
    const record = {
      n: events.conns.length + 1,
      query,
      params, // a repeated key keeps its last value
      headers: req.headers,
      opened: now(),
      frames: [],
      close: null,
      error: null,
    };
    const conn = { record, ws, closing: null };
    events.conns.push(conn);

    // The stream is receive-only, but a client that talks anyway is worth seeing.
    ws.on('message', (data, isBinary) => {
      const at = now();
      if (isBinary) return record.frames.push({ at, kind: 'binary', base64: data.toString('base64') });
      const text = data.toString('utf8');
      record.frames.push({ at, kind: 'text', text, json: parseJson(text) ?? null });
    });
    ws.on('ping', (data) => record.frames.push({ at: now(), kind: 'ping', base64: data.toString('base64') }));
    ws.on('pong', (data) => record.frames.push({ at: now(), kind: 'pong', base64: data.toString('base64') }));
    // A frame ws rejects (too big, bad UTF-8, bad opcode): ws closes the stream itself.
    ws.on('error', (err) => {
      record.error = err.message;
      conn.closing ??= 'brain';
    });
    ws.on('close', (code, reason) => {
      const by = conn.closing ?? (code === 1006 ? 'drop' : 'client');
      // 1005: the close frame carried no code.
      record.close = { code: code === 1005 ? null : code, reason: reason.toString('utf8'), by, at: now() };
    });
  }

  const isOpen = (c) => c.ws.readyState === WebSocket.OPEN;

  // The connections a control acts on: number n when given, else every open one.
  function targets(n) {
    const conns = brain.state.events.conns;
    const chosen = n === undefined || n === null ? conns.filter(isOpen) : conns.filter((c) => c.record.n === n && isOpen(c));
    if (chosen.length === 0) throw new EventsError(409, 'no open events stream');
    return chosen;
  }

  // Writes the frames to each connection in order; resolves with how many took them all.
  // A connection closing meanwhile is skipped rather than failing the others.
  async function write(conns, frames) {
    const done = await Promise.all(
      conns.map(async ({ ws }) => {
        try {
          for (const [data, options] of frames) await sendFrame(ws, data, options);
          return 1;
        } catch {
          return 0;
        }
      }),
    );
    return done.reduce((a, b) => a + b, 0);
  }

  const api = {
    connections: () => brain.state.events.conns.map((c) => c.record),
    attempts: () => brain.state.events.attempts,

    // One frame per field given, in this order: event (as JSON text; null is an event
    // too), text (verbatim), base64 (a binary frame). Resolves with {sent}.
    async send({ event, text, base64 } = {}, n) {
      if (text !== undefined && typeof text !== 'string') throw new EventsError(400, 'text must be a text');
      if (base64 !== undefined && typeof base64 !== 'string') throw new EventsError(400, 'base64 must be a text');
      const frames = [];
      if (event !== undefined) frames.push([JSON.stringify(event)]);
      if (text !== undefined) frames.push([text]);
      if (base64 !== undefined) frames.push([Buffer.from(base64, 'base64'), { binary: true }]);
      if (frames.length === 0) throw new EventsError(400, 'send needs an event, text or base64');
      return { sent: await write(targets(n), frames) };
    },

    // Without a code the close frame carries none.
    close(code, reason, n) {
      if (code === undefined || code === null) {
        if (reason !== undefined && reason !== null) throw new EventsError(400, 'a reason needs a code');
      } else if (!Number.isInteger(code)) {
        throw new EventsError(400, 'code must be an integer');
      } else if (reason !== undefined && reason !== null && typeof reason !== 'string') {
        throw new EventsError(400, 'reason must be a text');
      }
      for (const conn of targets(n)) {
        try {
          if (code === undefined || code === null) conn.ws.close();
          else conn.ws.close(code, reason ?? '');
        } catch (err) {
          // ws checks the code and reason before writing, so the first refusal leaves
          // every stream open.
          throw new EventsError(400, err.message);
        }
        conn.closing = 'brain';
      }
    },

    // Cuts the TCP connections without a close frame.
    drop(n) {
      for (const conn of targets(n)) {
        conn.closing = 'brain';
        conn.ws.terminate();
      }
    },

    // {status} or {hang: true} for the next `times` handshakes (default: until reset);
    // neither clears the refusal.
    refuse({ status, hang, times } = {}) {
      if (status !== undefined && hang) throw new EventsError(400, 'refuse takes a status or hang, not both');
      if (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599)) {
        throw new EventsError(400, 'status must be an integer from 200 to 599');
      }
      if (times !== undefined && !(Number.isInteger(times) && times > 0)) {
        throw new EventsError(400, 'times must be a positive integer');
      }
      const events = brain.state.events;
      if (status === undefined && !hang) events.refusal = null;
      else events.refusal = { status, hang: !!hang, times: times ?? Infinity };
    },

    // What the brain does on its own: every open connection gets the event, and nobody
    // listening is no error. Resolves with how many got it.
    async emit(event) {
      if (event === undefined) throw new EventsError(400, 'an event is JSON');
      return write(brain.state.events.conns.filter(isOpen), [[JSON.stringify(event)]]);
    },
  };

  installed.set(brain, api);
  installEventsControls(brain, api);
  return api;
}
