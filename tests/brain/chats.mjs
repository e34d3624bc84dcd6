// Chats and their streamed answers: the chat list and records, creating, renaming,
// pinning, exporting and deleting chats, and POST /api/chats/:id/messages with the
// answers scripted through the test-control API. Every change is told to the clients
// as a "chat" event.
import { send, sendFailure, parseJson, sleep, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

const DEFAULT_MODEL = 'claude-sonnet-4-5';
const MAX_TITLE = 120;

// The answer text a scripted stream carries: its deltas, else its final message.
function answerText(events) {
  let text = '';
  let done = '';
  for (const e of events) {
    const d = e.data;
    if (d && d.type === 'delta' && typeof d.text === 'string') text += d.text;
    if (d && d.type === 'done' && typeof d.message?.text === 'string') done = d.message.text;
  }
  return text || done;
}

const logText = (m) =>
  m.role === 'assistant' ? (m.parts ?? []).filter((p) => p.type === 'text').map((p) => p.text).join('') : m.text ?? '';

// The summary the list and the record share.
function summary(chat) {
  const last = chat.log[chat.log.length - 1];
  return {
    id: chat.id,
    title: chat.title,
    model: chat.model,
    created: chat.created,
    updated: chat.updated,
    pinned: chat.pinned,
    running: chat.running,
    count: chat.log.length || chat.seedCount,
    preview: last ? logText(last) : chat.seedPreview,
  };
}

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

  const tell = (chat, extra = {}) => emitEvent(brain, { type: 'chat', id: chat.id, ...extra, at: brain.now() });
  const findChat = (state, encoded) => {
    const id = decodeId(encoded);
    return id === null ? null : state.chats.find((c) => c.id === id) ?? null;
  };

  // For /__control/seed: chats as the brain would hold them. Each {id, title?, updated?,
  // created?, pinned?, running?, model?, preview?, count?, messages?: [{role, text, at?}]}.
  brain.seedChats = (list) => {
    const now = brain.now();
    brain.state.chats = list.map((c, i) => {
      const updated = Number.isFinite(c.updated) ? c.updated : now;
      return {
        id: String(c.id ?? `seed-${i + 1}`),
        title: typeof c.title === 'string' ? c.title : null,
        model: typeof c.model === 'string' ? c.model : DEFAULT_MODEL,
        created: Number.isFinite(c.created) ? c.created : updated,
        updated,
        pinned: c.pinned === true,
        running: c.running === true,
        seedPreview: typeof c.preview === 'string' ? c.preview : '',
        seedCount: Number.isInteger(c.count) ? c.count : 0,
        log: (Array.isArray(c.messages) ? c.messages : []).map((m) =>
          m.role === 'assistant'
            ? { role: 'assistant', parts: [{ type: 'text', text: String(m.text ?? '') }], at: m.at ?? updated, model: DEFAULT_MODEL }
            : { role: 'user', text: String(m.text ?? ''), at: m.at ?? updated, images: 0, files: [] },
        ),
        messages: [],
      };
    });
  };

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
  brain.control('/__control/chats', (req, res, body, state) =>
    send(res, 200, state.chats.map((c) => ({ ...summary(c), messages: c.messages }))),
  );

  brain.route('GET', /^\/api\/chats$/, brain.guard((req, res, match, raw, state) => {
    send(res, 200, state.chats.map(summary).sort((a, b) => b.updated - a.updated));
  }));

  brain.route('GET', /^\/api\/chats\/([^/]+)$/, brain.guard((req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    send(res, 200, { ...summary(chat), messages: chat.log });
  }));

  // {title} and/or {pinned}: a title is trimmed, not empty, at most 120 characters.
  brain.route('PATCH', /^\/api\/chats\/([^/]+)$/, brain.guard(async (req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const body = parseJson(raw);
    if (!isObject(body)) return send(res, 422, { detail: 'Send a JSON object' });
    const problems = [];
    if ('title' in body && (typeof body.title !== 'string' || !body.title.trim() || [...body.title.trim()].length > MAX_TITLE)) {
      problems.push({ loc: ['body', 'title'], msg: `A title is 1 to ${MAX_TITLE} characters` });
    }
    if ('pinned' in body && typeof body.pinned !== 'boolean') {
      problems.push({ loc: ['body', 'pinned'], msg: 'pinned is true or false' });
    }
    if (!('title' in body) && !('pinned' in body)) problems.push({ loc: ['body'], msg: 'Nothing to change' });
    if (problems.length) return send(res, 422, { detail: problems });
    if ('title' in body) chat.title = body.title.trim();
    if ('pinned' in body) chat.pinned = body.pinned;
    await tell(chat);
    send(res, 200, summary(chat));
  }));

  brain.route('DELETE', /^\/api\/chats\/([^/]+)$/, brain.guard(async (req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    state.chats = state.chats.filter((c) => c !== chat);
    await tell(chat, { deleted: true });
    res.writeHead(204);
    res.end();
  }));

  brain.route('GET', /^\/api\/chats\/([^/]+)\/export$/, brain.guard((req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const name = `${chat.title || 'chat'}.json`;
    send(res, 200, { ...summary(chat), messages: chat.log }, {
      'Content-Disposition': `attachment; filename="export.json"; filename*=UTF-8''${encodeURIComponent(name)}`,
    });
  }));

  brain.route('POST', /^\/api\/chats$/, brain.guard(async (req, res, match, raw, state) => {
    const body = parseJson(raw);
    if (!isObject(body)) return send(res, 422, { detail: 'Send a JSON object' });
    state.chatCount += 1;
    const id = state.nextChatIds.length ? state.nextChatIds.shift() : `chat-${state.chatCount}`;
    const now = brain.now();
    const chat = {
      id,
      title: body.title ?? null,
      model: typeof body.model === 'string' ? body.model : DEFAULT_MODEL,
      created: now,
      updated: now,
      pinned: false,
      running: false,
      seedPreview: '',
      seedCount: 0,
      log: [],
      messages: [],
    };
    state.chats.push(chat);
    await tell(chat);
    send(res, 200, { id, title: chat.title });
  }));

  brain.route('POST', /^\/api\/chats\/([^/]+)\/messages$/, brain.guard(async (req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const body = parseJson(raw);
    const text = body && typeof body.text === 'string' ? body.text : null;
    if (text === null) return send(res, 422, { detail: 'Send the text of the message' });
    const script = state.replies.length ? state.replies.shift() : echo(text);
    const message = { text, status: script.events ? 200 : script.status, stream: null };
    chat.messages.push(message);
    if (!script.events) return sendFailure(res, script);
    chat.log.push({ role: 'user', text, at: brain.now(), images: 0, files: [] });
    chat.updated = brain.now();
    chat.running = true;
    await tell(chat);
    // The answer is kept and the chat stops running when the stream ends, however it ends.
    const started = brain.now();
    const finish = () => {
      if (!chat.running) return;
      chat.running = false;
      const now = brain.now();
      const answer = answerText(script.events);
      if (answer) chat.log.push({ role: 'assistant', parts: [{ type: 'text', text: answer }], at: now, seconds: now - started, model: chat.model });
      chat.updated = now;
      if (state === brain.state) tell(chat);
    };
    await stream(res, script, message, state, finish);
  }));
}

async function stream(res, script, message, state, finish) {
  message.stream = 'open';
  state.openStreams.add(res);
  let gone = false;
  res.on('close', () => {
    gone = true;
    state.openStreams.delete(res);
    if (message.stream === 'open') message.stream = 'aborted';
    finish();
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
  finish();
}
