// Claude Code agents as the web front end drives them: new work, one agent's detail, and its
// actions (send, open in Terminal, pull request, stop, answer, merge, remove). The overview
// (GET /api/code) and its seeding are lists.mjs's; a seeded agent may carry the detail fields
// `branch`, `pr`, `pending` and `log`, which GET /api/code/agents/<id> answers.
import { send, parseJson, isObject, decodeId } from './core.mjs';
import { emitEvent } from './events.mjs';

const MIN_TASK = 10;

export function installCode(brain) {
  brain.addState(() => ({ agentIds: 0 }));

  const route = (method, pattern, handler) => brain.route(method, pattern, brain.guard(handler));
  const agentOf = (state, match) => state.code.agents?.find((a) => String(a.id) === decodeId(match[1]));
  const changed = () => emitEvent(brain, { type: 'code', at: brain.now() });
  const json = (raw) => {
    const body = parseJson(raw);
    return isObject(body) ? body : null;
  };
  const ok = (res) => send(res, 200, { ok: true });

  route('POST', /^\/api\/code\/work$/, async (req, res, match, raw, state) => {
    const body = json(raw);
    const task = typeof body?.task === 'string' ? body.task.trim() : '';
    if (task.length < MIN_TASK) return send(res, 422, { detail: 'Describe the work in a sentence' });
    const repo = (state.code.repos ?? []).find((r) => r.path === body.repo);
    if (!repo) return send(res, 422, { detail: 'No such repository' });
    state.agentIds += 1;
    const id = `a${String(state.agentIds).padStart(7, '0')}-0000-4000-8000-000000000000`;
    const agent = {
      id,
      name: task.slice(0, 40),
      repo: repo.name,
      repo_path: repo.path,
      cwd: body.worktree ? `${repo.path}/.claude/worktrees/${id}` : repo.path,
      state: 'working',
      started: brain.now(),
      qev: false,
      job: { state: 'working', pr: null, summary: '', task },
      log: [{ role: 'user', text: task }],
    };
    state.code.agents = [agent, ...(state.code.agents ?? [])];
    await changed();
    send(res, 200, { id });
  });

  route('GET', /^\/api\/code\/agents\/([^/]+)$/, (req, res, match, raw, state) => {
    const agent = agentOf(state, match);
    if (!agent) return send(res, 404, { detail: 'No such agent' });
    send(res, 200, {
      id: agent.id,
      branch: agent.branch ?? null,
      pr: agent.pr ?? null,
      pending: agent.pending ?? null,
      log: Array.isArray(agent.log) ? agent.log : [],
    });
  });

  // Each action: what it does to the agent, or an error answer.
  const ACTIONS = {
    send(agent, body) {
      const prompt = typeof body?.prompt === 'string' ? body.prompt.trim() : '';
      if (!prompt) return [422, 'Say what to do next'];
      agent.log = [...(agent.log ?? []), { role: 'user', text: prompt }];
      agent.state = 'working';
      return null;
    },
    terminal: () => null,
    pr(agent) {
      agent.state = 'working';
      return null;
    },
    stop(agent) {
      agent.state = 'stopped';
      return null;
    },
    answer(agent, body) {
      if (typeof body?.allow !== 'boolean') return [422, 'allow is true or false'];
      if (agent.state !== 'blocked') return [409, "It isn't waiting on you"];
      agent.pending = null;
      agent.state = 'working';
      return null;
    },
    merge(agent) {
      agent.state = 'working';
      return null;
    },
  };

  for (const [name, action] of Object.entries(ACTIONS)) {
    route('POST', new RegExp(`^/api/code/agents/([^/]+)/${name}$`), async (req, res, match, raw, state) => {
      const agent = agentOf(state, match);
      if (!agent) return send(res, 404, { detail: 'No such agent' });
      const failed = action(agent, json(raw));
      if (failed) return send(res, failed[0], { detail: failed[1] });
      await changed();
      ok(res);
    });
  }

  route('DELETE', /^\/api\/code\/agents\/([^/]+)$/, async (req, res, match, raw, state) => {
    const agent = agentOf(state, match);
    if (!agent) return send(res, 404, { detail: 'No such agent' });
    state.code.agents = state.code.agents.filter((a) => a !== agent);
    await changed();
    res.writeHead(204);
    res.end();
  });
}
