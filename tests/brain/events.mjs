// The events stream: the receive-only WebSocket at /api/events through which the brain
// pushes JSON events to its clients. The access code comes in the query (browsers cannot
// set headers on a WebSocket). Every handshake and every frame is recorded; the brain
// side is driven by the test controls (events-controls.mjs), in-process through the
// object installEvents returns, or by other modules of the double through emitEvent.
import { WebSocketServer } from 'ws';
import { answerUpgrade } from './core.mjs';
import * as sockets from './socket-double.mjs';
import { installEventsControls } from './events-controls.mjs';

const EVENTS_PATH = '/api/events';
const HISTORY_LIMIT = 200; // what the status record hands a new client to seed from
export const STALE_TOKEN = 4401;

// The events stream's name for the error its controls answer with.
export const EventsError = sockets.ControlError;

const installed = new WeakMap(); // brain -> its events object

// Sends a JSON event to every open events connection; resolves with how many got it.
// A brain without the events stream, or with no client, has nobody to tell.
export function emitEvent(brain, event) {
  return installed.get(brain)?.emit(event) ?? Promise.resolve(0);
}

export function installEvents(brain) {
  // silent: the brain sends nothing on its own and answers nothing (pongs, closes) while on.
  brain.addState(() => ({ events: sockets.socketState({ silent: false }), history: [] }));
  brain.onReset((old) => sockets.cutSockets(old.events));
  // A new access code turns away the web clients still holding the old one.
  brain.onToken((token) => {
    for (const conn of brain.state.events.conns) {
      if (conn.web && sockets.isOpen(conn) && conn.record.params.token !== token) {
        sockets.closeConnection(conn, STALE_TOKEN, 'stale token');
      }
    }
  });

  // Pings are answered by hand so that silence can withhold the pong.
  const wss = new WebSocketServer({ noServer: true, autoPong: false });
  const upgrade = sockets.serveUpgrades(brain, EVENTS_PATH, wss, handshake);

  function handshake(req, socket, head, query) {
    const events = brain.state.events;
    const attempt = sockets.recordAttempt(events, req);
    if (sockets.refused(events, socket, attempt)) return;
    // The same decoding as the record's params, so what is checked is what is shown.
    const params = Object.fromEntries(new URLSearchParams(query));
    // The web front end names itself in the query. A browser cannot read a handshake's
    // status, so it is let in and then closed with 4401; other clients get the 401.
    const web = typeof params.client === 'string' && params.client !== '';
    const wrongToken = params.token !== brain.state.token;
    if (wrongToken && !web) {
      attempt.status = 401;
      return answerUpgrade(socket, 401, { detail: 'Wrong access code' });
    }
    // The stream is receive-only, but a client that talks anyway is worth seeing.
    upgrade(req, socket, head, attempt, (ws) => {
      const conn = sockets.openConnection(events, ws, req, { query, params, peer: 'client', silent: () => events.silent });
      conn.web = web;
      if (wrongToken) return sockets.closeConnection(conn, STALE_TOKEN, 'Wrong access code');
      if (!web) return;
      ws.on('close', () => sendPresence());
      sendPresence();
    });
  }

  // Where Qev is connected: the brain itself and every web client, told to the web clients.
  function presence() {
    const web = brain.state.events.conns.filter((c) => c.web && sockets.isOpen(c));
    const surfaces = [
      { id: 'cloud', kind: 'cloud', name: 'Qev', detail: '', online: true, busy: false },
      ...web.map(({ record: { params: p, n } }) => ({
        id: p.cid || `client-${n}`,
        kind: p.client,
        name: p.name || p.client,
        detail: p.platform || '',
        online: true,
        busy: false,
      })),
    ];
    const counts = {};
    for (const s of surfaces) counts[s.kind] = (counts[s.kind] ?? 0) + 1;
    return { type: 'presence', surfaces, counts, at: brain.now() };
  }

  function sendPresence() {
    if (brain.state.events.silent) return;
    const web = brain.state.events.conns.filter((c) => c.web && sockets.isOpen(c));
    return write(web, [[JSON.stringify(presence())]]);
  }

  // The connections a control acts on: number n when given, else every open one.
  function targets(n) {
    const conns = brain.state.events.conns;
    const chosen = n === undefined || n === null ? conns.filter(sockets.isOpen) : conns.filter((c) => c.record.n === n && sockets.isOpen(c));
    if (chosen.length === 0) throw new EventsError(409, 'no open events stream');
    return chosen;
  }

  // Writes the frames to each connection in order; resolves with how many took them all.
  // A connection closing meanwhile is skipped rather than failing the others.
  async function write(conns, frames) {
    const done = await Promise.all(
      conns.map(async ({ ws }) => {
        try {
          for (const [data, options] of frames) await sockets.sendFrame(ws, data, options);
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
      // ws checks the code and reason before writing, so the first refusal leaves every
      // stream open.
      for (const conn of targets(n)) sockets.closeConnection(conn, code, reason);
    },

    // Cuts the TCP connections without a close frame.
    drop(n) {
      for (const conn of targets(n)) sockets.dropConnection(conn);
    },

    // {status} or {hang: true} for the next `times` handshakes (default: until reset);
    // neither clears the refusal.
    refuse(body) {
      sockets.setRefusal(brain.state.events, body);
    },

    // A brain that stops answering without closing: see the state above. send, close and
    // drop still act.
    silent(on) {
      brain.state.events.silent = !!on;
    },

    // What the brain does on its own: every open connection gets the event, and nobody
    // listening is no error. The event enters the brain's recent history (heartbeats and
    // presence do not), silent or not. Resolves with how many got it: none while silent.
    async emit(event) {
      if (event === undefined) throw new EventsError(400, 'an event is JSON');
      const type = event && typeof event === 'object' ? event.type : undefined;
      if (typeof type === 'string' && type !== 'heartbeat' && type !== 'presence') {
        const history = brain.state.history;
        history.push(event);
        if (history.length > HISTORY_LIMIT) history.splice(0, history.length - HISTORY_LIMIT);
      }
      if (brain.state.events.silent) return 0;
      return write(brain.state.events.conns.filter(sockets.isOpen), [[JSON.stringify(event)]]);
    },

    presence,
  };

  installed.set(brain, api);
  installEventsControls(brain, api);
  return api;
}
