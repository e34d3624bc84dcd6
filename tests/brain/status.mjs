// The brain's own records: GET /api/status (settings, model options, voice devices and the
// recent history a client seeds from) and GET /api/system, with the voice devices driven
// through the test controls as devices would connect and change state.
import { send } from './core.mjs';
import { emitEvent } from './events.mjs';

const VERSION = '0.9.0-double';

const freshSettings = () => ({ assistant_name: 'Qev', model: 'claude-sonnet-4-5', voice: 'alloy' });
const OPTIONS = {
  claude_models: {
    'claude-sonnet-4-5': 'Claude Sonnet 4.5',
    'claude-opus-4-1': 'Claude Opus 4.1 (best)',
    'claude-haiku-4-5': 'Claude Haiku 4.5',
  },
  voice_models: { alloy: 'Alloy', verse: 'Verse' },
};

export function installStatus(brain) {
  brain.addState(() => ({
    started: Date.now() / 1000, // real time: uptime does not follow /__control/clock
    settings: freshSettings(),
    devices: [], // {name, state, connected_at}
    system: { owner: 'Ana Lima', timezone: 'UTC', city: null, public_url: null }, // /__control/system
  }));

  const record = (state) => ({
    ok: true,
    version: VERSION,
    settings: state.settings,
    options: OPTIONS,
    devices: state.devices,
    history: state.history ?? [],
  });

  brain.route('GET', /^\/api\/status$/, brain.guard((req, res, match, body, state) => {
    if (state.status) {
      const { code, body: answer, headers } = state.status;
      return send(res, code, answer, headers);
    }
    return send(res, 200, record(state));
  }));

  brain.route('GET', /^\/api\/system$/, brain.guard((req, res, match, body, state) => {
    const uptime = Date.now() / 1000 - state.started;
    send(res, 200, {
      version: VERSION,
      uptime_seconds: Math.round(uptime),
      started: brain.now() - uptime,
      ...state.system,
      devices: state.devices.length,
      computers: (state.computers ?? []).length,
      services: state.system.services ?? { voice: true, telegram: false },
    });
  }));

  // {owner?, timezone?, city?, public_url?, services?}: the system record's own fields.
  brain.control('/__control/system', (req, res, body, state) => {
    for (const key of ['owner', 'timezone', 'city', 'public_url', 'services']) {
      if (key in body) state.system[key] = body[key];
    }
    send(res, 200, { ok: true });
  });

  // {name, connected?: bool, state?: text}: a voice device connects (as "sleeping") or
  // leaves, or changes state; the brain tells its clients as it would.
  brain.control('/__control/device', async (req, res, body, state) => {
    if (typeof body.name !== 'string' || body.name === '') return send(res, 400, { detail: 'a device needs a name' });
    if (body.state !== undefined && typeof body.state !== 'string') return send(res, 400, { detail: 'state is a text' });
    const at = brain.now();
    const { name } = body;
    if (typeof body.connected === 'boolean') {
      state.devices = state.devices.filter((d) => d.name !== name);
      if (body.connected) state.devices.push({ name, state: 'sleeping', connected_at: at });
      await emitEvent(brain, { type: 'device', device: name, connected: body.connected, at });
    }
    if (body.state !== undefined) {
      const device = state.devices.find((d) => d.name === name);
      if (device) device.state = body.state;
      else state.devices.push({ name, state: body.state, connected_at: at });
      await emitEvent(brain, { type: 'state', device: name, state: body.state, at });
    }
    send(res, 200, { ok: true });
  });
}
