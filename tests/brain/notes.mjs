// The note vault as far as the composer's mentions reach it: GET /api/notes/search over
// the notes set by /__control/notes.
import { send } from './core.mjs';

export function installNotes(brain) {
  brain.addState(() => ({ notes: [] })); // {path, name, snippet}

  brain.route('GET', /^\/api\/notes\/search$/, brain.guard((req, res, match, raw, state) => {
    const q = (new URL(req.url, 'http://brain').searchParams.get('q') ?? '').toLowerCase();
    send(res, 200, q ? state.notes.filter((n) => `${n.name} ${n.path}`.toLowerCase().includes(q)) : []);
  }));

  // {notes: [{path, name, snippet?}]}: the vault's notes from now on.
  brain.control('/__control/notes', (req, res, body, state) => {
    if (!Array.isArray(body.notes) || !body.notes.every((n) => typeof n?.path === 'string' && typeof n?.name === 'string')) {
      return send(res, 400, { detail: 'notes are {path, name, snippet?}' });
    }
    state.notes = body.notes.map((n) => ({ path: n.path, name: n.name, snippet: String(n.snippet ?? '') }));
    send(res, 200, { ok: true });
  });
}
