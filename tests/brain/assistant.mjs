// What the assistant, voice, memory, people and skills settings change: the brain's own
// settings (PUT answers what changed), the voice list, remembered facts, conversation
// notes, voice profiles and skills. /__control/assistant seeds them.
import { send, isObject, decodeId, noContent, objectBody as bodyOf } from './core.mjs';

const LISTS = ['voices', 'memory', 'conversations', 'voice_profiles', 'skills'];

const text = (v) => typeof v === 'string' && v.trim() !== '';
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

export function installAssistant(brain) {
  brain.addState(() => ({ ...Object.fromEntries(LISTS.map((k) => [k, []])), nextFactId: 1 }));

  const route = (method, pattern, fn) => brain.route(method, pattern, brain.guard(fn));
  const created = () => new Date(brain.now() * 1000).toISOString().slice(0, 10);

  // Only keys whose value differs count as changed.
  route('PUT', /^\/api\/settings$/, (req, res, match, raw, state) => {
    const b = bodyOf(raw);
    if (!b) return send(res, 422, { detail: 'settings are a JSON object' });
    const changed = Object.keys(b).filter((k) => !same(state.settings[k], b[k]));
    for (const k of changed) state.settings[k] = b[k];
    send(res, 200, { settings: state.settings, changed });
  });

  route('GET', /^\/api\/voices$/, (req, res, match, raw, state) => send(res, 200, state.voices));

  // Facts, oldest first as the brain keeps them.
  route('GET', /^\/api\/memory$/, (req, res, match, raw, state) => send(res, 200, state.memory));
  route('POST', /^\/api\/memory$/, (req, res, match, raw, state) => {
    const b = bodyOf(raw);
    if (!text(b?.text)) return send(res, 422, { detail: 'text is required' });
    const fact = { id: `f${state.nextFactId++}`, text: b.text.trim(), created: created() };
    state.memory.push(fact);
    send(res, 200, fact);
  });
  const fact = (state, match) => state.memory.find((f) => String(f.id) === decodeId(match[1]));
  route('PUT', /^\/api\/memory\/([^/]+)$/, (req, res, match, raw, state) => {
    const f = fact(state, match);
    if (!f) return send(res, 404, { detail: 'No such fact' });
    const b = bodyOf(raw);
    if (!text(b?.text)) return send(res, 422, { detail: 'text is required' });
    f.text = b.text.trim();
    send(res, 200, f);
  });
  route('DELETE', /^\/api\/memory\/([^/]+)$/, (req, res, match, raw, state) => {
    const f = fact(state, match);
    if (!f) return send(res, 404, { detail: 'No such fact' });
    state.memory = state.memory.filter((x) => x !== f);
    noContent(res);
  });

  // Conversation notes whose summary or channel holds q (any case), newest first.
  route('GET', /^\/api\/conversations$/, (req, res, match, raw, state) => {
    const q = (new URL(req.url, 'http://brain').searchParams.get('q') ?? '').trim().toLowerCase();
    const found = state.conversations.filter((n) => !q || `${n.summary} ${n.channel}`.toLowerCase().includes(q));
    send(res, 200, found);
  });
  route('DELETE', /^\/api\/conversations\/([^/]+)$/, (req, res, match, raw, state) => {
    const id = decodeId(match[1]);
    const before = state.conversations.length;
    state.conversations = state.conversations.filter((n) => n.id === undefined || String(n.id) !== id);
    if (state.conversations.length === before) return send(res, 404, { detail: 'No such note' });
    noContent(res);
  });

  route('GET', /^\/api\/voice-profiles$/, (req, res, match, raw, state) => send(res, 200, state.voice_profiles));
  route('DELETE', /^\/api\/voice-profiles\/([^/]+)$/, (req, res, match, raw, state) => {
    const name = decodeId(match[1]);
    const before = state.voice_profiles.length;
    state.voice_profiles = state.voice_profiles.filter((p) => p.name !== name);
    if (state.voice_profiles.length === before) return send(res, 404, { detail: 'No such voice profile' });
    noContent(res);
  });

  // Skills: archived ones only with ?archived=true. A PUT to a name writes that skill, and
  // renames it when the body names another.
  route('GET', /^\/api\/skills$/, (req, res, match, raw, state) => {
    const all = new URL(req.url, 'http://brain').searchParams.get('archived') === 'true';
    send(res, 200, state.skills.filter((s) => all || !s.archived));
  });
  route('PUT', /^\/api\/skills\/([^/]+)$/, (req, res, match, raw, state) => {
    const name = decodeId(match[1]);
    const b = bodyOf(raw);
    if (!text(b?.name) || !text(b?.description) || typeof b.body !== 'string' || !Array.isArray(b.triggers)) {
      return send(res, 422, { detail: 'name, description, body and triggers are required' });
    }
    const old = state.skills.find((s) => s.name === name);
    if (b.name !== name && state.skills.some((s) => s.name === b.name)) {
      return send(res, 409, { detail: `A skill called ${b.name} already exists` });
    }
    const fields = { name: b.name, description: b.description, body: b.body, triggers: b.triggers };
    if (old) Object.assign(old, fields);
    else state.skills.push({ ...fields, created_by: 'owner', uses: 0, last_used: null, archived: false });
    send(res, 200, old ?? state.skills[state.skills.length - 1]);
  });
  route('DELETE', /^\/api\/skills\/([^/]+)$/, (req, res, match, raw, state) => {
    const name = decodeId(match[1]);
    const before = state.skills.length;
    state.skills = state.skills.filter((s) => s.name !== name);
    if (state.skills.length === before) return send(res, 404, { detail: 'No such skill' });
    noContent(res);
  });
  // Tidying archives every skill still in use that has never been used.
  route('POST', /^\/api\/skills\/curate$/, (req, res, match, raw, state) => {
    const idle = state.skills.filter((s) => !s.archived && !s.uses);
    for (const s of idle) s.archived = true;
    send(res, 200, { archived: idle.map((s) => s.name) });
  });

  // {settings?, voices?, memory?, conversations?, voice_profiles?, skills?}: settings are
  // merged into the brain's, the lists replaced.
  brain.control('/__control/assistant', (req, res, body, state) => {
    for (const [key, value] of Object.entries(body)) {
      const ok = key === 'settings' ? isObject(value) : LISTS.includes(key) && Array.isArray(value);
      if (!ok) return send(res, 400, { detail: `assistant: ${key} is not something the brain keeps, or has the wrong shape` });
    }
    for (const [key, value] of Object.entries(body)) {
      if (key === 'settings') Object.assign(state.settings, structuredClone(value));
      else state[key] = structuredClone(value);
    }
    send(res, 200, { ok: true });
  });
}
