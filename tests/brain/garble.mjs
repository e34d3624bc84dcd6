// A brain whose records have fields of the wrong type: /__control/garble rewrites the good
// JSON answers of the routes it names so that every field of their records gets, in turn,
// each of the values below. A page must read them without breaking.
import { send, isObject } from './core.mjs';

export const HUGE = 'x'.repeat(100000);
// Each variant but the first puts a value of another type (or an absurd one) in a field.
export const WRONG = [{ text: 'Plans' }, 1e300, -1, null, HUGE, ['Plans', { text: 'Plans' }], true];
export const VARIANTS = WRONG.length + 1; // the first variant keeps the field

// Fields a list is keyed by: kept (and made unique) in every copy of a record but the first,
// so that a page that drops a record without its key still has the other copies to show.
const KEYS = new Set(['id', 'type', 'slug', 'path', 'tool', 'key', 'day', 'seq']);

// A text key made unique per copy, before a file name's suffix ("a.md" -> "a~3.md").
function uniqueKey(value, copy) {
  if (typeof value !== 'string') return value;
  const m = /^(.*?)(\.[A-Za-z0-9]+)?$/.exec(value);
  return `${m[1]}~${copy}${m[2] ?? ''}`;
}

// One copy of a record: field i gets variant (i + shift) modulo VARIANTS; a kept field that
// holds records is garbled in turn.
function garbleRecord(record, shift, opts) {
  const out = {};
  Object.entries(record).forEach(([name, value], i) => {
    const v = (i + shift) % VARIANTS;
    if (KEYS.has(name) && opts.copy > 0) out[name] = name === 'type' ? value : uniqueKey(value, opts.copy);
    else out[name] = v === 0 ? garble(value, shift + i + 1, { ...opts, copy: 0 }) : WRONG[v - 1];
  });
  return out;
}

// A list of records becomes VARIANTS copies of each of its first `records` records, one per
// shift, so that one answer carries every wrong value in every field; then a few entries that
// are no records at all. A list of plain values gets the wrong values added.
function garbleList(list, shift, opts) {
  const records = list.filter(isObject).slice(0, opts.records);
  if (!records.length) return [...list, ...WRONG];
  const out = [];
  for (const r of records) {
    for (let k = 0; k < VARIANTS; k++) out.push(garbleRecord(r, shift + k, { ...opts, copy: k }));
  }
  return [...out, null, 'Plans', 42];
}

// The whole answer: a single record (the status record, a note, an overview) varies by
// `shift` only, so that a test sets the round (0 to VARIANTS - 1) to give each of its fields
// each variant.
export function garble(value, shift = 0, opts = { records: 3, copy: 0 }) {
  if (Array.isArray(value)) return garbleList(value, shift, opts);
  if (isObject(value)) return garbleRecord(value, shift, opts);
  return value;
}

const matches = (rule, method, path) =>
  (rule.method ?? 'GET') === method && (rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path);

export function installGarble(brain) {
  brain.addState(() => ({ garble: null }));

  // {path?, method?, round?, records?} or {off: true}: from now on (until reset or off) the
  // good JSON answers to path (exact, or a prefix when it ends in "*"; default every "/api/"
  // route) with that method (default GET) are garbled; `round` (default 0) shifts which field
  // gets which value, `records` (default 3) is how many records of each list are copied.
  brain.control('/__control/garble', (req, res, body, state) => {
    if (body.off) {
      state.garble = null;
      return send(res, 200, { ok: true });
    }
    const path = body.path ?? '/api/*';
    const round = body.round ?? 0;
    const records = body.records ?? 3;
    if (typeof path !== 'string' || !Number.isInteger(round) || round < 0 || !Number.isInteger(records) || records < 1) {
      return send(res, 400, { detail: 'garble takes a text path, a round of 0 or more and a records count of 1 or more' });
    }
    state.garble = { path, method: body.method, round, records };
    send(res, 200, { ok: true });
  });

  brain.onAnswer((method, path, state) => {
    const rule = state.garble;
    if (!rule || !matches(rule, method, path)) return null;
    return (body) => garble(body, rule.round, { records: rule.records, copy: 0 });
  });
}
