// Chats and their streamed answers: the chat list and records, creating, renaming,
// pinning, changing the model, exporting and deleting chats, and POST
// /api/chats/:id/messages with the answers scripted through the test-control API. An
// answer runs on the brain whoever listens: GET /api/chats/:id/stream follows it from its
// start, POST /api/chats/:id/stop ends it. Every change is told to the clients as a "chat"
// event; an answer's start and end also carry {chat, event: "start" | "done"}.
import { send, sendFailure, parseJson, sleep, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

const DEFAULT_MODEL = 'claude-sonnet-4-5';
const MAX_TITLE = 120;

const logText = (m) =>
  // Parts are kept as a test scripted them, odd shapes included.
  m.role === 'assistant' ? (m.parts ?? []).filter((p) => p?.type === 'text' && typeof p.text === 'string').map((p) => p.text).join('') : m.text ?? '';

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
const echo = (text, model) => ({
  events: [
    { data: { type: 'delta', text: `You said: ${text}` } },
    { data: { type: 'done', message: { role: 'assistant', parts: [{ type: 'text', text: `You said: ${text}` }], seconds: 1.25, model } } },
  ],
});

// Images and documents of a message: [{data, mime}] and [{data, mime, name}], or null when
// they are not that.
function attachments(body) {
  const images = body.images ?? [];
  const files = body.files ?? [];
  const text = (v) => typeof v === 'string';
  if (!Array.isArray(images) || !images.every((i) => isObject(i) && text(i.data) && text(i.mime))) return null;
  if (!Array.isArray(files) || !files.every((f) => isObject(f) && text(f.data) && text(f.mime) && text(f.name))) return null;
  return { images, files };
}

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
    for (const chat of old.chats) if (chat.job) chat.job.ended = true;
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
        job: null,
        attaches: 0,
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
  // each with an optional delay in milliseconds before it is written; {cut: true} ends the
  // sender's stream and {drop: true} cuts its connection, while the answer runs on.
  brain.control('/__control/reply', (req, res, body, state) => {
    const ok = Array.isArray(body.events) || Number.isInteger(body.status);
    if (!ok) return send(res, 400, { detail: 'a reply needs events or a status' });
    state.replies.push(body);
    send(res, 200, { ok: true });
  });

  // Every chat with its messages ({text, status, stream, images, files} as sent) and how
  // often a client attached; a message's stream is "open", "ended", "aborted" (the client
  // went away first) or null when no stream was sent.
  brain.control('/__control/chats', (req, res, body, state) =>
    send(res, 200, state.chats.map((c) => ({ ...summary(c), messages: c.messages, attaches: c.attaches }))),
  );

  // ?q= keeps the chats whose title or preview holds it, in any case.
  brain.route('GET', /^\/api\/chats$/, brain.guard((req, res, match, raw, state) => {
    const q = (new URL(req.url, 'http://brain').searchParams.get('q') ?? '').toLowerCase();
    const hit = (c) => !q || `${c.title ?? ''} ${c.preview ?? ''}`.toLowerCase().includes(q);
    send(res, 200, state.chats.map(summary).filter(hit).sort((a, b) => b.updated - a.updated));
  }));

  brain.route('GET', /^\/api\/chats\/([^/]+)$/, brain.guard((req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    send(res, 200, { ...summary(chat), messages: chat.log });
  }));

  // {title}, {pinned} and/or {model}: a title is trimmed, not empty, at most 120 characters.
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
    if ('model' in body && (typeof body.model !== 'string' || !body.model)) {
      problems.push({ loc: ['body', 'model'], msg: 'model is the id of a model' });
    }
    if (!['title', 'pinned', 'model'].some((k) => k in body)) problems.push({ loc: ['body'], msg: 'Nothing to change' });
    if (problems.length) return send(res, 422, { detail: problems });
    if ('title' in body) chat.title = body.title.trim();
    if ('pinned' in body) chat.pinned = body.pinned;
    if ('model' in body) chat.model = body.model;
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
      job: null,
      attaches: 0,
    };
    state.chats.push(chat);
    await tell(chat);
    send(res, 200, { id, title: chat.title });
  }));

  brain.route('POST', /^\/api\/chats\/([^/]+)\/messages$/, brain.guard(async (req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const body = parseJson(raw);
    const text = isObject(body) && typeof body.text === 'string' ? body.text : null;
    const attached = text === null ? null : attachments(body);
    if (text === null) return send(res, 422, { detail: 'Send the text of the message' });
    if (!attached) return send(res, 422, { detail: 'Images are {data, mime}; files are {data, mime, name}' });
    const message = { text, status: 409, stream: null, images: attached.images, files: attached.files };
    chat.messages.push(message);
    if (chat.job) return send(res, 409, { detail: 'Qev is already answering in this chat' });
    const script = state.replies.length ? state.replies.shift() : echo(text, chat.model);
    message.status = script.events ? 200 : script.status;
    if (!script.events) return sendFailure(res, script);
    chat.log.push({ role: 'user', text, at: brain.now(), images: attached.images.length, files: attached.files.map((f) => f.name) });
    chat.updated = brain.now();
    const job = startAnswer(chat, script, state);
    follow(res, job, state, message);
    await tell(chat, { chat: chat.id, event: 'start' });
    runAnswer(job, script, state);
  }));

  // Follows the answer being written: what it wrote so far, then the rest. 204 when the
  // chat is not answering.
  brain.route('GET', /^\/api\/chats\/([^/]+)\/stream$/, brain.guard((req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    chat.attaches += 1;
    if (!chat.job) {
      res.writeHead(204);
      return res.end();
    }
    follow(res, chat.job, state, null);
    chat.job.attached += 1;
    for (const wake of chat.job.attachWaiters.splice(0)) wake();
  }));

  // Ends the answer being written with a final message marked "stopped".
  brain.route('POST', /^\/api\/chats\/([^/]+)\/stop$/, brain.guard((req, res, match, raw, state) => {
    const chat = findChat(state, match[1]);
    if (!chat) return send(res, 404, { detail: 'Chat not found' });
    const running = !!chat.job;
    if (running) endAnswer(chat.job, state, { stopped: true });
    send(res, 200, { ok: true, stopped: running });
  }));

  // One answer: its bytes so far, who follows it, and what it said.
  function startAnswer(chat, script, state) {
    chat.running = true;
    chat.job = { chat, written: [], followers: new Set(), ended: false, hold: !!script.hold, text: '', done: null, error: null, started: brain.now(), attached: 0, attachWaiters: [] };
    return chat.job;
  }

  function write(job, bytes) {
    job.written.push(bytes);
    for (const f of job.followers) f.res.write(bytes);
  }

  async function runAnswer(job, script, state) {
    for (const entry of script.events) {
      if (entry.delay) await sleep(entry.delay);
      if (job.ended) return;
      // The sender's stream ends early while the answer runs on: closed (`cut`), or its
      // connection lost (`drop`).
      if (entry.cut || entry.drop) {
        for (const f of [...job.followers].filter((x) => x.message)) {
          f.message.stream = entry.cut ? 'ended' : 'aborted';
          job.followers.delete(f);
          if (entry.cut) f.res.end();
          else f.res.destroy();
        }
        continue;
      }
      if (entry.until === 'attach') {
        if (!job.attached) await new Promise((wake) => job.attachWaiters.push(wake));
        if (job.ended) return;
        continue;
      }
      const d = entry.data;
      if (d?.type === 'delta' && typeof d.text === 'string') job.text += d.text;
      if (d?.type === 'done' && isObject(d.message)) job.done = d.message;
      if (d?.type === 'error') job.error = String(d.detail ?? d.error ?? 'Something went wrong');
      write(job, wireBytes(entry));
    }
    if (!job.hold) endAnswer(job, state, {});
  }

  // The answer ends: its followers' streams end, and it is kept in the chat.
  function endAnswer(job, state, { stopped = false }) {
    if (job.ended) return;
    job.ended = true;
    const { chat } = job;
    const now = brain.now();
    const base = { role: 'assistant', at: now, seconds: Math.round((now - job.started) * 100) / 100, model: chat.model };
    let kept = null;
    if (stopped) {
      kept = { ...base, parts: job.text ? [{ type: 'text', text: job.text }] : [], error: 'stopped' };
      write(job, wireBytes({ data: { type: 'done', message: kept } }));
    } else if (job.done) {
      const parts = Array.isArray(job.done.parts) ? job.done.parts : [{ type: 'text', text: String(job.done.text ?? '') }];
      kept = { ...base, ...job.done, parts };
    } else if (job.text || job.error) {
      kept = { ...base, parts: job.text ? [{ type: 'text', text: job.text }] : [], ...(job.error ? { error: job.error } : {}) };
    }
    for (const f of job.followers) {
      if (f.message) f.message.stream = 'ended';
      f.res.end();
    }
    job.followers.clear();
    chat.job = null;
    chat.running = false;
    if (kept) chat.log.push(kept);
    chat.updated = now;
    if (state === brain.state) tell(chat, { chat: chat.id, event: 'done' });
  }

  function follow(res, job, state, message) {
    const follower = { res, message };
    if (message) message.stream = 'open';
    state.openStreams.add(res);
    res.on('close', () => {
      state.openStreams.delete(res);
      job.followers.delete(follower);
      if (message?.stream === 'open') message.stream = 'aborted';
    });
    res.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-cache',
      'X-Accel-Buffering': 'no',
    });
    res.flushHeaders();
    for (const bytes of job.written) res.write(bytes);
    job.followers.add(follower);
  }
}
