// POST /announce {message, conversation}: every connected voice device says the message;
// the answer counts them, and an "announcement" event tells the clients when any did.
import { send, parseJson, isObject } from './core.mjs';
import { emitEvent } from './events.mjs';

export function installAnnounce(brain) {
  brain.route('POST', /^\/announce$/, brain.guard(async (req, res, match, raw, state) => {
    const body = parseJson(raw);
    const message = isObject(body) && typeof body.message === 'string' ? body.message.trim() : '';
    if (!message) return send(res, 422, { detail: 'message is required' });
    const devices = state.devices.length;
    if (devices > 0) await emitEvent(brain, { type: 'announcement', text: message, devices, at: brain.now() });
    send(res, 200, { devices });
  }));
}
