// The live view socket of one computer, /api/computers/<id>/live?fps=&quality=&max=&token=:
// a `meta` message with the picture size, then PNG pictures at the asked rate (changed by a
// `settings` message), and `control` answers to the first input of a connection as the
// computer's person would give them. A refused access code closes with 4401, an unknown or
// removed computer with 4404. Every handshake and every message the page sends is recorded.
import { WebSocketServer } from 'ws';
import { isObject } from './core.mjs';
import * as sockets from './socket-double.mjs';
import { encodePng } from '../fakes/cua_driver/png.mjs';

const LIVE_PATH = /^\/api\/computers\/[^/]+\/live$/;
export const REMOVED = 4404;
export const NOT_SIGNED_IN = 4401;
export const LiveError = sockets.ControlError;

const pictures = new Map(); // "WxH" -> PNG
function picture(width, height) {
  const key = `${width}x${height}`;
  if (!pictures.has(key)) pictures.set(key, encodePng(width, height, 3));
  return pictures.get(key);
}

// The picture sent for a screen: at most 320 wide, in the screen's proportions.
function pictureSize(screen) {
  const w = Number(screen?.width) > 0 ? Number(screen.width) : 1280;
  const h = Number(screen?.height) > 0 ? Number(screen.height) : 800;
  const width = Math.min(320, w);
  return { width, height: Math.max(1, Math.round((h * width) / w)) };
}

const fpsOf = (v) => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? Math.min(30, n) : 4;
};

export function installLive(brain) {
  // control: how the person at a computer answers the first input of a connection:
  // "grant", "ask" (asking, then nothing) or "deny" (with detail).
  brain.addState(() => ({ live: sockets.socketState({ control: { answer: 'grant', detail: '' } }) }));
  brain.onReset((old) => {
    for (const c of old.live.conns) clearInterval(c.timer);
    sockets.cutSockets(old.live);
  });

  const wss = new WebSocketServer({ noServer: true });
  const upgrade = sockets.serveUpgrades(brain, LIVE_PATH, wss, handshake);

  function handshake(req, socket, head, query) {
    const live = brain.state.live;
    const attempt = sockets.recordAttempt(live, req);
    if (sockets.refused(live, socket, attempt)) return;
    const params = Object.fromEntries(new URLSearchParams(query));
    const id = decodeURIComponent(req.url.split('?')[0].split('/')[3]);
    // A browser cannot read a handshake's status: refusals are closes with a code.
    upgrade(req, socket, head, attempt, (ws) => {
      const conn = sockets.openConnection(live, ws, req, {
        query,
        params,
        fields: { computer: id },
        peer: 'page',
        onJson: (json) => receive(conn, json),
      });
      conn.fps = fpsOf(params.fps);
      ws.on('close', () => clearInterval(conn.timer));
      if (params.token !== brain.state.token) return sockets.closeConnection(conn, NOT_SIGNED_IN, 'Wrong access code');
      const computer = brain.state.computers.find((c) => c.id === id);
      if (!computer) return sockets.closeConnection(conn, REMOVED, 'No such computer');
      conn.size = pictureSize(computer.screen);
      ws.send(JSON.stringify({ type: 'meta', width: conn.size.width, height: conn.size.height }));
      stream(conn);
    });
  }

  // Pictures at the connection's rate, from now on.
  function stream(conn) {
    clearInterval(conn.timer);
    const frame = picture(conn.size.width, conn.size.height);
    const tick = () => sockets.isOpen(conn) && conn.ws.send(frame, { binary: true });
    tick();
    conn.timer = setInterval(tick, 1000 / conn.fps);
  }

  function receive(conn, json) {
    if (!isObject(json) || !sockets.isOpen(conn)) return;
    if (json.type === 'settings') {
      conn.fps = fpsOf(json.fps);
      if (conn.size) stream(conn);
    } else if (json.type === 'input' && !conn.answered) {
      conn.answered = true;
      const { answer, detail } = brain.state.live.control;
      const state = answer === 'deny' ? 'denied' : answer === 'ask' ? 'asking' : 'granted';
      conn.ws.send(JSON.stringify({ type: 'control', state, ...(detail ? { detail } : {}) }));
    }
  }

  function target(n) {
    return sockets.openTarget(brain.state.live.conns, n, () => new LiveError(409, 'no open live view'));
  }

  const api = {
    connections: () => brain.state.live.conns.map((c) => c.record),
    attempts: () => brain.state.live.attempts,
    // One frame per field given: message (as JSON text), text (verbatim), base64 (binary).
    async send({ message, text, base64 } = {}, n) {
      if (message === undefined && text === undefined && base64 === undefined) {
        throw new LiveError(400, 'send needs a message, text or base64');
      }
      const { ws } = target(n);
      if (message !== undefined) await sockets.sendFrame(ws, JSON.stringify(message));
      if (typeof text === 'string') await sockets.sendFrame(ws, text);
      if (typeof base64 === 'string') await sockets.sendFrame(ws, Buffer.from(base64, 'base64'), { binary: true });
    },
    close(code, reason, n) {
      if (code !== undefined && code !== null && !Number.isInteger(code)) throw new LiveError(400, 'code must be an integer');
      sockets.closeConnection(target(n), code, reason);
    },
    drop(n) {
      sockets.dropConnection(target(n));
    },
    refuse(body) {
      sockets.setRefusal(brain.state.live, body);
    },
    // {answer: "grant" | "ask" | "deny", detail?}
    control({ answer, detail } = {}) {
      if (!['grant', 'ask', 'deny'].includes(answer)) throw new LiveError(400, 'answer is grant, ask or deny');
      brain.state.live.control = { answer, detail: typeof detail === 'string' ? detail : '' };
    },
  };

  // A removed computer's viewers are told so.
  brain.computerRemoved = (id) => {
    for (const conn of brain.state.live.conns) {
      if (conn.record.computer === id && sockets.isOpen(conn)) sockets.closeConnection(conn, REMOVED, 'Computer removed');
    }
  };

  sockets.installSocketControls(brain, 'live', api);
  brain.control('/__control/live/control', sockets.answer((body) => api.control(body)));
  return api;
}
