// Computers and the tasks the brain carries out on them ("computer runs"), as the web front
// end reads and changes them: adding a direct computer, editing and removing one, testing
// it, its preview picture, starting, answering and stopping runs, and their step pictures.
// The lists themselves (GET /api/computers, /api/computer-runs) and their seeding are
// lists.mjs's; /__control/run moves a run on as the brain would while it works.
import { send, parseJson, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';
import { encodePng } from '../fakes/cua_driver/png.mjs';

const PREVIEW = encodePng(64, 40);
const png = (res) => {
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': PREVIEW.length });
  res.end(PREVIEW);
};

const ACTIVE = new Set(['asking', 'running', 'needs_input']);
const OS = new Set(['macos', 'windows', 'linux']);

export function installComputers(brain) {
  brain.addState(() => ({ computerIds: 0, runIds: 0 }));

  const computerOf = (state, match) => state.computers.find((c) => String(c.id) === decodeId(match[1]));
  const runOf = (state, match) => state.runs.find((r) => String(r.id) === decodeId(match[1]));
  const changed = () => emitEvent(brain, { type: 'computers', at: brain.now() });
  const runChanged = (run) => emitEvent(brain, { type: 'computer_run', id: run.id, status: run.status, at: brain.now() });
  const route = (method, pattern, handler) => brain.route(method, pattern, brain.guard(handler));
  const json = (raw) => {
    const body = parseJson(raw);
    return isObject(body) ? body : null;
  };

  // {name, url, os}: a direct computer the brain reaches itself; it answers at once.
  route('POST', /^\/api\/computers$/, async (req, res, match, raw, state) => {
    const body = json(raw);
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    const url = typeof body?.url === 'string' ? body.url.trim() : '';
    if (!name || !url) return send(res, 422, { detail: 'A computer needs a name and an address' });
    if (!/^wss?:\/\//.test(url)) return send(res, 422, { detail: 'The address must start with ws:// or wss://' });
    state.computerIds += 1;
    const computer = {
      id: `direct-${state.computerIds}`,
      name: name.slice(0, 60),
      os: OS.has(body.os) ? body.os : 'macos',
      kind: 'direct',
      url,
      screen: { width: 1280, height: 800 },
      online: true,
      status: 'ready',
      status_detail: '',
      busy: null,
      viewers: 0,
      last_seen: brain.now(),
      allow_agent: true,
      allow_control: true,
      ask_first: false,
    };
    state.computers.push(computer);
    await changed();
    send(res, 200, computer);
  });

  route('PATCH', /^\/api\/computers\/([^/]+)$/, async (req, res, match, raw, state) => {
    const computer = computerOf(state, match);
    if (!computer) return send(res, 404, { detail: 'No such computer' });
    const body = json(raw);
    if (!body) return send(res, 422, { detail: 'Send a JSON object' });
    if ('name' in body) {
      const name = typeof body.name === 'string' ? body.name.trim() : '';
      if (!name || name.length > 60) return send(res, 422, { detail: 'A name is 1 to 60 characters' });
      computer.name = name;
    }
    for (const key of ['allow_agent', 'allow_control']) {
      if (!(key in body)) continue;
      if (typeof body[key] !== 'boolean') return send(res, 422, { detail: `${key} is true or false` });
      computer[key] = body[key];
    }
    await changed();
    send(res, 200, computer);
  });

  route('DELETE', /^\/api\/computers\/([^/]+)$/, async (req, res, match, raw, state) => {
    const computer = computerOf(state, match);
    if (!computer) return send(res, 404, { detail: 'No such computer' });
    state.computers = state.computers.filter((c) => c !== computer);
    brain.computerRemoved?.(computer.id);
    await changed();
    res.writeHead(204);
    res.end();
  });

  // An online computer answers; any other does not.
  route('POST', /^\/api\/computers\/([^/]+)\/test$/, (req, res, match, raw, state) => {
    const computer = computerOf(state, match);
    if (!computer) return send(res, 404, { detail: 'No such computer' });
    if (!computer.online) return send(res, 200, { ok: false, latency_ms: null, screen: null, error: "Didn't answer" });
    send(res, 200, { ok: true, latency_ms: 12, screen: computer.screen ?? null, error: null });
  });

  route('GET', /^\/api\/computers\/([^/]+)\/screenshot$/, (req, res, match, raw, state) => {
    const computer = computerOf(state, match);
    if (!computer) return send(res, 404, { detail: 'No such computer' });
    if (!computer.online) return send(res, 503, { detail: `${computer.name} is offline` });
    png(res);
  });

  // A run's full record carries its steps; the lists carry their number (lists.mjs).
  route('GET', /^\/api\/computer-runs\/([^/]+)$/, (req, res, match, raw, state) => {
    const run = runOf(state, match);
    if (!run) return send(res, 404, { detail: 'No such run' });
    send(res, 200, { ...run, steps: Array.isArray(run.steps) ? run.steps : [] });
  });

  route('POST', /^\/api\/computer-runs$/, async (req, res, match, raw, state) => {
    const body = json(raw);
    const instruction = typeof body?.instruction === 'string' ? body.instruction.trim() : '';
    if (!instruction) return send(res, 422, { detail: 'Say what to do' });
    const computer = state.computers.find((c) => c.id === body.computer_id);
    if (!computer) return send(res, 404, { detail: 'No such computer' });
    if (state.runs.some((r) => r.computer_id === computer.id && ACTIVE.has(r.status))) {
      return send(res, 409, { detail: `Qev is already working on ${computer.name}` });
    }
    state.runIds += 1;
    const run = {
      id: `run-${state.runIds}`,
      computer_id: computer.id,
      computer_name: computer.name,
      instruction,
      status: computer.ask_first ? 'asking' : 'running',
      created: brain.now(),
      finished: null,
      steps: [],
      summary: '',
      question: null,
    };
    state.runs.unshift(run);
    await runChanged(run);
    send(res, 200, run);
  });

  route('POST', /^\/api\/computer-runs\/([^/]+)\/reply$/, async (req, res, match, raw, state) => {
    const run = runOf(state, match);
    if (!run) return send(res, 404, { detail: 'No such run' });
    const body = json(raw);
    const text = typeof body?.text === 'string' ? body.text.trim() : '';
    if (!text) return send(res, 422, { detail: 'Say something' });
    if (!ACTIVE.has(run.status)) return send(res, 409, { detail: 'This task has ended' });
    run.steps = Array.isArray(run.steps) ? run.steps : [];
    run.steps.push({ n: run.steps.length + 1, kind: 'answer', text, at: brain.now() });
    if (run.status === 'needs_input') {
      run.status = 'running';
      run.question = null;
    }
    await runChanged(run);
    send(res, 200, { ok: true });
  });

  route('POST', /^\/api\/computer-runs\/([^/]+)\/stop$/, async (req, res, match, raw, state) => {
    const run = runOf(state, match);
    if (!run) return send(res, 404, { detail: 'No such run' });
    if (ACTIVE.has(run.status)) {
      run.status = 'stopped';
      run.finished = brain.now();
    }
    await runChanged(run);
    send(res, 200, { ok: true });
  });

  route('GET', /^\/api\/computer-runs\/([^/]+)\/frames\/(\d+)$/, (req, res, match, raw, state) => {
    const run = runOf(state, match);
    const n = Number(match[2]);
    const has = run && Array.isArray(run.steps) && run.steps.some((s) => s.frame === n || (s.kind === 'screenshot' && s.n === n));
    if (!has) return send(res, 404, { detail: 'No such picture' });
    png(res);
  });

  // {id, status?, question?, summary?, steps?: [step, ...]}: moves a run on as the brain
  // would while it works; steps are added after the ones it has (n and at filled in).
  brain.control('/__control/run', async (req, res, body, state) => {
    const run = state.runs.find((r) => r.id === body.id);
    if (!run) return send(res, 404, { detail: 'no such run' });
    run.steps = Array.isArray(run.steps) ? run.steps : [];
    for (const step of Array.isArray(body.steps) ? body.steps : []) {
      run.steps.push({ n: run.steps.length + 1, at: brain.now(), ...step });
    }
    for (const key of ['status', 'question', 'summary']) if (key in body) run[key] = body[key];
    if (body.status && !ACTIVE.has(body.status)) run.finished = brain.now();
    await runChanged(run);
    send(res, 200, { ok: true });
  });
}
