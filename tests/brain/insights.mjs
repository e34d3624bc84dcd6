// What the brain reports about itself: usage over a number of days and its log lines,
// both seeded through /__control/usage and /__control/logs.
import { send } from './core.mjs';

const LEVELS = ['DEBUG', 'INFO', 'WARNING', 'ERROR', 'CRITICAL'];

const emptyUsage = () => ({ total_cost: 0, total_tokens: 0, total_calls: 0, tts_characters: 0, days: [], models: [], channels: [], note: '' });

export function installInsights(brain) {
  brain.addState(() => ({ usage: {}, logs: [], nextLogSeq: 1 }));

  // The record seeded for that many days, else an empty one.
  brain.route('GET', /^\/api\/usage$/, brain.guard((req, res, match, raw, state) => {
    const days = new URL(req.url, 'http://brain').searchParams.get('days');
    send(res, 200, state.usage[days] ?? emptyUsage());
  }));

  // level: that level and above; q: the text or source contains it (any case); after: lines
  // with a larger seq; limit: the newest that many.
  brain.route('GET', /^\/api\/logs$/, brain.guard((req, res, match, raw, state) => {
    const p = new URL(req.url, 'http://brain').searchParams;
    const lowest = Math.max(0, LEVELS.indexOf((p.get('level') ?? 'DEBUG').toUpperCase()));
    const q = (p.get('q') ?? '').toLowerCase();
    const after = Number(p.get('after') ?? -Infinity);
    const limit = Number(p.get('limit') ?? 500);
    const lines = state.logs.filter(
      (l) =>
        LEVELS.indexOf(l.level) >= lowest &&
        l.seq > after &&
        (!q || `${l.text} ${l.source}`.toLowerCase().includes(q)),
    );
    send(res, 200, lines.slice(Math.max(0, lines.length - limit)));
  }));

  // {days: {"7": record, "30": record, …}}: what GET /api/usage?days=<n> answers.
  brain.control('/__control/usage', (req, res, body, state) => {
    state.usage = structuredClone(body.days ?? {});
    send(res, 200, { ok: true });
  });

  // {lines: [{level, source, text, at?}]}: appended with the next seq numbers.
  brain.control('/__control/logs', (req, res, body, state) => {
    if (!Array.isArray(body.lines)) return send(res, 400, { detail: 'lines is a list' });
    for (const l of body.lines) {
      state.logs.push({ seq: state.nextLogSeq++, at: l.at ?? brain.now(), level: l.level ?? 'INFO', source: l.source ?? 'brain', text: String(l.text ?? '') });
    }
    send(res, 200, { ok: true });
  });
}
