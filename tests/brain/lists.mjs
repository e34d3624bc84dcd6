// The brain's shared lists as the web front end reads them (computer runs, tasks, inbox,
// schedule, computers, apps, code agents, approvals, ringing alarms), the mutations the
// shell uses on them, and /__control/seed, which sets any of them (chats included) the way
// the brain would have them, telling its clients through the matching events.
import { send, parseJson, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

// Each list: its state key, its GET path, the empty value, the event a change emits, and
// how a seeded value is checked.
const isList = Array.isArray;
const LISTS = {
  runs: { path: '/api/computer-runs', empty: () => [], event: 'computer_run', valid: isList },
  tasks: { path: '/api/tasks', empty: () => [], event: 'task', valid: isList },
  inbox: { path: '/api/inbox', empty: () => [], event: 'notification', valid: isList },
  schedule: { path: '/api/schedule', empty: () => [], event: 'schedule', valid: isList },
  computers: { path: '/api/computers', empty: () => [], event: 'computers', valid: isList },
  apps: { path: '/api/apps', empty: () => ({ configured: true, apps: [] }), event: 'apps', valid: isObject },
  code: {
    path: '/api/code',
    empty: () => ({ available: true, where: 'this computer', repos: [], agents: [] }),
    event: 'code',
    valid: isObject,
  },
  approvals: { path: '/api/approvals', empty: () => ({ pending: [], recent: [] }), event: 'approval', valid: isObject },
  alarms: { path: '/api/alarms', empty: () => [], event: 'alarm', valid: isList },
};

export function installLists(brain) {
  brain.addState(() => Object.fromEntries(Object.entries(LISTS).map(([key, l]) => [key, l.empty()])));

  const alarmEvent = (state) => ({ type: 'alarm', ringing: state.alarms, at: brain.now() });
  // A new inbox item arrives as the notification it keeps.
  const eventFor = (key, state) => {
    if (key === 'alarms') return alarmEvent(state);
    if (key === 'inbox') {
      const last = state.inbox[state.inbox.length - 1];
      return { type: 'notification', text: typeof last?.text === 'string' ? last.text : '', at: brain.now() };
    }
    return { type: LISTS[key].event, at: brain.now() };
  };

  for (const [key, l] of Object.entries(LISTS)) {
    const pattern = new RegExp(`^${l.path.replace(/[/-]/g, '\\$&')}$`);
    brain.route(
      'GET',
      pattern,
      brain.guard((req, res, match, body, state) => {
        let value = state[key];
        // Runs of one computer: ?computer=<id>.
        const computer = new URL(req.url, 'http://brain').searchParams.get('computer');
        if (key === 'runs' && computer !== null) value = value.filter((r) => r.computer_id === computer);
        // Lists count a run's steps; its own record lists them (computers.mjs).
        if (key === 'runs') value = value.map((r) => (Array.isArray(r.steps) ? { ...r, steps: r.steps.length } : r));
        send(res, 200, value);
      }),
    );
  }

  brain.route(
    'DELETE',
    /^\/api\/inbox$/,
    brain.guard((req, res, match, body, state) => {
      state.inbox = [];
      res.writeHead(204);
      res.end();
    }),
  );

  brain.route(
    'DELETE',
    /^\/api\/tasks\/([^/]+)$/,
    brain.guard(async (req, res, match, body, state) => {
      const id = decodeId(match[1]);
      const i = state.tasks.findIndex((t) => String(t.id) === id);
      if (i < 0) return send(res, 404, { detail: 'Task not found' });
      state.tasks.splice(i, 1);
      await emitEvent(brain, { type: 'task', id, deleted: true, at: brain.now() });
      res.writeHead(204);
      res.end();
    }),
  );

  // {id, minutes} and {id}: the alarm stops ringing either way; a snoozed one rings again
  // when the test says so (seed).
  for (const action of ['snooze', 'stop']) {
    brain.route(
      'POST',
      new RegExp(`^/api/alarms/${action}$`),
      brain.guard(async (req, res, match, raw, state) => {
        const body = parseJson(raw);
        if (!isObject(body) || body.id === undefined) return send(res, 422, { detail: 'Say which alarm' });
        if (action === 'snooze' && !(Number.isInteger(body.minutes) && body.minutes > 0)) {
          return send(res, 422, { detail: 'minutes must be a positive whole number' });
        }
        const alarm = state.alarms.find((a) => a.id === body.id);
        if (!alarm) return send(res, 404, { detail: 'No such alarm' });
        state.alarms = state.alarms.filter((a) => a !== alarm);
        await emitEvent(brain, alarmEvent(state));
        send(res, 200, { ok: true, id: alarm.id, ...(action === 'snooze' ? { minutes: body.minutes } : {}) });
      }),
    );
  }

  // {chats?, runs?, tasks?, inbox?, schedule?, computers?, apps?, code?, approvals?,
  // alarms?}: replaces those lists and emits one event per list changed, as the brain
  // would after the change. Chats are handed to brain.seedChats (chats.mjs).
  brain.control('/__control/seed', async (req, res, body, state) => {
    for (const [key, value] of Object.entries(body)) {
      const l = LISTS[key];
      if (key === 'chats' ? !isList(value) : !l || !l.valid(value)) {
        return send(res, 400, { detail: `seed: ${key} is not a list the brain keeps, or has the wrong shape` });
      }
    }
    for (const [key, value] of Object.entries(body)) {
      if (key === 'chats') {
        brain.seedChats(value);
        await emitEvent(brain, { type: 'chat', at: brain.now() });
        continue;
      }
      state[key] = structuredClone(value);
      await emitEvent(brain, eventFor(key, state));
    }
    send(res, 200, { ok: true });
  });
}
