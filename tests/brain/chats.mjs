// Chats and their streamed answers: POST /api/chats and POST /api/chats/:id/messages,
// with the answers scripted through the test-control API.
import { send, sendFailure, parseJson, sleep } from './core.mjs';

// An answer when no script is queued: the question echoed back, then "done".
const echo = (text) => ({
  events: [
    { data: { type: 'delta', text: `You said: ${text}` } },
    { data: { type: 'done', message: { role: 'assistant', text: `You said: ${text}` } } },
  ],
});

// One scripted event as the bytes it puts on the wire.
function wireBytes(entry) {
  if (entry.base64 !== undefined) return Buffer.from(entry.base64, 'base64');
  if (entry.raw !== undefined) return Buffer.from(String(entry.raw), 'utf8');
  return Buffer.from(`data: ${JSON.stringify(entry.data)}\n\n`, 'utf8');
}

export function installChats(brain) {
  brain.addState(() => ({
    chats: [], // {id, title, messages: [{text, status, stream}]}
    nextChatIds: [], // ids the next created chats take, in order
    chatCount: 0,
    replies: [], // scripted answers, one per message request, in order
    openStreams: new Set(),
  }));
  brain.onReset((old) => {
    for (const res of old.openStreams) res.destroy();
  });

  // {ids: [text, ...]}: the next chats created get these ids (then "chat-<n>" again).
  brain.control('/__control/chat-ids', (req, res, body, state) => {
    if (!Array.isArray(body.ids) || !body.ids.every((x) => typeof x === 'string')) {
      return send(res, 400, { detail: 'ids must be a list of texts' });
    }
    state.nextChatIds.push(...body.ids);
    send(res, 200, { ok: true });
  });

  // Queues the answer to the next message request:
  //   {events: [entry, ...], hold?: bool}   stream the entries, then end (or, with hold,
  //                                          stay open until the client goes away);
  //   {status, body? | text?, headers?}      answer with that status and no stream.
  // An entry is {data: JSON} (sent as "data: <json>\n\n"), {raw: text} or {base64: bytes},
  // each with an optional delay in milliseconds before it is written.
  brain.control('/__control/reply', (req, res, body, state) => {
    const ok = Array.isArray(body.events) || Number.isInteger(body.status);
    if (!ok) return send(res, 400, { detail: 'a reply needs events or a status' });
    state.replies.push(body);
    send(res, 200, { ok: true });
  });

  // Every chat with its messages; a message's stream is "open", "ended", "aborted"
  // (the client went away first) or null when no stream was sent.
  brain.control('/__control/chats', (req, res, body, state) => send(res, 200, state.chats));

  brain.route('POST', /^\/api\/chats$/, (req, res, match, raw, state) => {
    if (!brain.authorized(req)) return send(res, 401, { detail: 'Wrong access code' });
    const body = parseJson(raw);
    if (!body || typeof body !== 'object' || Array.isArray(body)) {
      return send(res, 422, { detail: 'Send a JSON object' });
    }
    state.chatCount += 1;
    const id = state.nextChatIds.length ? state.nextChatIds.shift() : `chat-${state.chatCount}`;
    const chat = { id, title: body.title ?? null, messages: [] };
    state.chats.push(chat);
    send(res, 200, { id, title: chat.title });
  });

  brain.route('POST', /^\/api\/chats\/([^/]+)\/messages$/, async (req, res, match, raw, state) => {
    if (!brain.authorized(req)) return send(res, 401, { detail: 'Wrong access code' });
    let id;
    try {
      id = decodeURIComponent(match[1]);
    } catch {
      return send(res, 404, { detail: 'Chat not found' });
    }
    const chat = state.chats.find((c) => c.id === id);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const body = parseJson(raw);
    const text = body && typeof body.text === 'string' ? body.text : null;
    if (text === null) return send(res, 422, { detail: 'Send the text of the message' });
    const script = state.replies.length ? state.replies.shift() : echo(text);
    const message = { text, status: script.events ? 200 : script.status, stream: null };
    chat.messages.push(message);
    if (!script.events) return sendFailure(res, script);
    await stream(res, script, message, state);
  });
}

async function stream(res, script, message, state) {
  message.stream = 'open';
  state.openStreams.add(res);
  let gone = false;
  res.on('close', () => {
    gone = true;
    state.openStreams.delete(res);
    if (message.stream === 'open') message.stream = 'aborted';
  });
  res.writeHead(200, {
    'Content-Type': 'text/event-stream; charset=utf-8',
    'Cache-Control': 'no-cache',
    'X-Accel-Buffering': 'no',
  });
  res.flushHeaders();
  for (const entry of script.events) {
    if (entry.delay) await sleep(entry.delay);
    if (gone) return;
    res.write(wireBytes(entry));
  }
  if (script.hold || gone) return;
  message.stream = 'ended';
  res.end();
}
