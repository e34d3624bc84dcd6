// What the user asks outside a chat: POST /api/chat (typed to a voice device, or to the
// brain in text), and the answers to approvals (POST /api/approvals/<id>/approve|deny).
import { send, parseJson, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

export function installAsks(brain) {
  brain.addState(() => ({ asks: [] })); // {text, device}

  // {text, device?}: a device must be connected; the brain says what was typed.
  brain.route('POST', /^\/api\/chat$/, brain.guard(async (req, res, match, raw, state) => {
    const body = parseJson(raw);
    if (!isObject(body) || typeof body.text !== 'string' || !body.text.trim()) return send(res, 422, { detail: 'Say something' });
    if (body.device !== undefined && !state.devices.some((d) => d.name === body.device)) {
      return send(res, 404, { detail: 'That device is not connected' });
    }
    const device = typeof body.device === 'string' ? body.device : null;
    state.asks.push({ text: body.text, device });
    await emitEvent(brain, { type: 'user', text: body.text, typed: true, ...(device ? { device } : {}), at: brain.now() });
    send(res, 200, { ok: true });
  }));

  brain.control('/__control/asks', (req, res, body, state) => send(res, 200, state.asks));

  // A pending approval answered: it moves to the recent ones with the decision. Approving
  // one seeded with `done: false` answers that it did not go through.
  brain.route('POST', /^\/api\/approvals\/([^/]+)\/(approve|deny)$/, brain.guard(async (req, res, match, raw, state) => {
    const id = decodeId(match[1]);
    const pending = Array.isArray(state.approvals.pending) ? state.approvals.pending : [];
    const found = pending.find((a) => String(a.id) === id);
    if (!found) return send(res, 404, { detail: 'No such approval' });
    const decision = match[2] === 'approve' ? 'approved' : 'denied';
    state.approvals = {
      ...state.approvals,
      pending: pending.filter((a) => a !== found),
      recent: [{ ...found, decision }, ...(state.approvals.recent ?? [])],
    };
    await emitEvent(brain, { type: 'approval', id: found.id, decision, at: brain.now() });
    send(res, 200, decision === 'approved' ? { ok: true, done: found.done !== false } : { ok: true });
  }));
}
