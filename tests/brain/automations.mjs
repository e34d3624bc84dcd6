// What the automations view changes: scheduled items (create, edit, pause, run now,
// delete), routines, and new background tasks, each telling its clients through its event.
// The lists themselves are read through lists.mjs.
import { send, parseJson, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

const REPEATS = ['none', 'daily', 'weekdays', 'weekends', 'weekly'];

export function installAutomations(brain) {
  brain.addState(() => ({ routines: [], nextAutomationId: 1 }));

  const route = (method, pattern, fn) => brain.route(method, pattern, brain.guard(fn));
  const newId = (state, prefix) => `${prefix}${state.nextAutomationId++}`;
  const body = (raw) => {
    const b = parseJson(raw);
    return isObject(b) ? b : null;
  };
  const done = async (res, event, answer) => {
    await emitEvent(brain, { ...event, at: brain.now() });
    if (answer === undefined) {
      res.writeHead(204);
      res.end();
    } else send(res, 200, answer);
  };
  const item = (state, match) => state.schedule.find((i) => String(i.id) === decodeId(match[1]));

  route('POST', /^\/api\/schedule$/, async (req, res, match, raw, state) => {
    const b = body(raw);
    const when = typeof b?.when === 'string' && b.when;
    const minutes = typeof b?.in_minutes === 'number' && b.in_minutes >= 0 ? b.in_minutes : null;
    if (!b || typeof b.kind !== 'string' || !REPEATS.includes(b.repeat) || !Array.isArray(b.days) || (!when && minutes === null)) {
      return send(res, 422, { detail: 'kind, repeat, days and when or in_minutes are required' });
    }
    const it = { id: newId(state, 's'), kind: b.kind, text: String(b.text ?? ''), what: String(b.text ?? ''), repeat_kind: b.repeat, days: b.days, paused: false, channel: 'panel' };
    if (when) it.when = when;
    else it.due = Math.round(brain.now() + minutes * 60);
    state.schedule.push(it);
    await done(res, { type: 'schedule' }, it);
  });

  route('PATCH', /^\/api\/schedule\/([^/]+)$/, async (req, res, match, raw, state) => {
    const it = item(state, match);
    if (!it) return send(res, 404, { detail: 'No such item' });
    const b = body(raw) ?? {};
    if (typeof b.paused === 'boolean') it.paused = b.paused;
    if (typeof b.text === 'string') it.text = it.what = b.text;
    if (REPEATS.includes(b.repeat)) it.repeat_kind = b.repeat;
    if (Array.isArray(b.days)) it.days = b.days;
    if (typeof b.when === 'string') {
      it.when = b.when;
      delete it.due;
    }
    await done(res, { type: 'schedule' }, it);
  });

  route('POST', /^\/api\/schedule\/([^/]+)\/run$/, async (req, res, match, raw, state) => {
    if (!item(state, match)) return send(res, 404, { detail: 'No such item' });
    await done(res, { type: 'scheduled_fired', id: decodeId(match[1]) }, { ok: true });
  });

  route('DELETE', /^\/api\/schedule\/([^/]+)$/, async (req, res, match, raw, state) => {
    const it = item(state, match);
    if (!it) return send(res, 404, { detail: 'No such item' });
    state.schedule = state.schedule.filter((i) => i !== it);
    await done(res, { type: 'schedule' });
  });

  route('GET', /^\/api\/routines$/, (req, res, match, raw, state) => send(res, 200, state.routines));

  const routineBody = (raw) => {
    const b = body(raw);
    return b && typeof b.phrase === 'string' && b.phrase.trim() && typeof b.instructions === 'string' && b.instructions.trim() ? b : null;
  };
  route('POST', /^\/api\/routines$/, (req, res, match, raw, state) => {
    const b = routineBody(raw);
    if (!b) return send(res, 422, { detail: 'phrase and instructions are required' });
    const r = { id: newId(state, 'r'), phrase: b.phrase, instructions: b.instructions };
    state.routines.push(r);
    send(res, 200, r);
  });
  route('PUT', /^\/api\/routines\/([^/]+)$/, (req, res, match, raw, state) => {
    const r = state.routines.find((x) => String(x.id) === decodeId(match[1]));
    if (!r) return send(res, 404, { detail: 'No such routine' });
    const b = routineBody(raw);
    if (!b) return send(res, 422, { detail: 'phrase and instructions are required' });
    Object.assign(r, { phrase: b.phrase, instructions: b.instructions });
    send(res, 200, r);
  });
  route('DELETE', /^\/api\/routines\/([^/]+)$/, (req, res, match, raw, state) => {
    const before = state.routines.length;
    state.routines = state.routines.filter((x) => String(x.id) !== decodeId(match[1]));
    if (state.routines.length === before) return send(res, 404, { detail: 'No such routine' });
    res.writeHead(204);
    res.end();
  });

  // A new task runs until the test finishes it through /__control/seed.
  route('POST', /^\/api\/tasks$/, async (req, res, match, raw, state) => {
    const b = body(raw);
    if (!b || typeof b.instruction !== 'string' || !b.instruction.trim()) return send(res, 422, { detail: 'instruction is required' });
    const t = { id: newId(state, 't'), instruction: b.instruction, status: 'running', created: Math.floor(brain.now()), round: 0, channel: 'panel' };
    if (typeof b.done_when === 'string') t.done_when = b.done_when;
    state.tasks.unshift(t);
    await done(res, { type: 'task', id: t.id }, t);
  });
}
