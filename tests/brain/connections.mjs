// What the connections, permissions and webhooks settings change: app sign-ins and their
// switches, the connectors' keys, remote MCP servers, the Home Assistant entities, every
// tool's policy, and incoming and outgoing webhooks. /__control/connections seeds them.
import { randomBytes } from 'node:crypto';
import { send, parseJson, isObject, decodeId } from './core.mjs';

const POLICIES = ['allow', 'ask', 'off'];
const EVENT_TYPES = ['task_done', 'computer_run', 'code', 'approval'];
const DEFAULT_MCP_ANSWER = { status: 'ok', tools: ['search', 'create_issue'] };

const noContent = (res) => {
  res.writeHead(204);
  res.end();
};
const bodyOf = (raw) => {
  const b = parseJson(raw);
  return isObject(b) ? b : null;
};
const text = (v) => typeof v === 'string' && v.trim() !== '';

export function installConnections(brain) {
  brain.addState(() => ({
    connectors: [],
    connectorAnswers: {}, // slug → what POST /api/connectors/<slug> answers besides saving
    mcpServers: [],
    mcpAnswer: DEFAULT_MCP_ANSWER, // what a server being added or tested answers
    home: [],
    permissions: [],
    webhooks: { incoming: [], outgoing: [], event_types: EVENT_TYPES },
    nextConnectionId: 1,
  }));

  const route = (method, pattern, fn) => brain.route(method, pattern, brain.guard(fn));
  const newId = (state, prefix) => `${prefix}${state.nextConnectionId++}`;
  const secretText = () => randomBytes(12).toString('hex');

  // Apps (the list itself is lists.mjs's): a sign-in address, and the switch.
  route('POST', /^\/api\/apps\/([^/]+)\/connect$/, (req, res, match, raw, state) => {
    const slug = decodeId(match[1]);
    const app = state.apps.apps?.find((a) => a.slug === slug);
    if (!app) return send(res, 404, { detail: 'No such app' });
    send(res, 200, { url: `https://signin.example/${encodeURIComponent(slug)}` });
  });
  route('PATCH', /^\/api\/apps\/([^/]+)$/, (req, res, match, raw, state) => {
    const app = state.apps.apps?.find((a) => a.slug === decodeId(match[1]));
    if (!app) return send(res, 404, { detail: 'No such app' });
    const b = bodyOf(raw);
    if (typeof b?.enabled !== 'boolean') return send(res, 422, { detail: 'enabled is a boolean' });
    app.enabled = b.enabled;
    send(res, 200, app);
  });

  // Connectors: values are kept as "set" with a short preview, never handed back.
  route('GET', /^\/api\/connectors$/, (req, res, match, raw, state) => send(res, 200, state.connectors));
  route('POST', /^\/api\/connectors\/([^/]+)$/, (req, res, match, raw, state) => {
    const slug = decodeId(match[1]);
    const c = state.connectors.find((x) => x.slug === slug);
    if (!c) return send(res, 404, { detail: 'No such connector' });
    const b = bodyOf(raw);
    if (!isObject(b?.values)) return send(res, 422, { detail: 'values is an object' });
    for (const field of c.fields ?? []) {
      const v = b.values[field.key];
      if (!text(v)) continue;
      field.set = true;
      field.preview = field.secret ? `…${v.slice(-4)}` : v;
    }
    send(res, 200, state.connectorAnswers[slug] ?? { next: null, url: null, restart: false });
  });

  // MCP servers.
  const server = (state, match) => state.mcpServers.find((s) => s.id === decodeId(match[1]));
  route('GET', /^\/api\/mcp-servers$/, (req, res, match, raw, state) => send(res, 200, state.mcpServers));
  route('POST', /^\/api\/mcp-servers$/, (req, res, match, raw, state) => {
    const b = bodyOf(raw);
    if (!text(b?.name) || !text(b?.url)) return send(res, 422, { detail: 'name and url are required' });
    if (b.headers !== undefined && !isObject(b.headers)) return send(res, 422, { detail: 'headers is an object' });
    const s = { id: newId(state, 'm'), name: b.name, url: b.url, headers: b.headers ?? {}, enabled: true, tools: [], ...state.mcpAnswer };
    state.mcpServers.push(s);
    send(res, 200, s);
  });
  route('PATCH', /^\/api\/mcp-servers\/([^/]+)$/, (req, res, match, raw, state) => {
    const s = server(state, match);
    if (!s) return send(res, 404, { detail: 'No such server' });
    const b = bodyOf(raw);
    if (typeof b?.enabled !== 'boolean') return send(res, 422, { detail: 'enabled is a boolean' });
    s.enabled = b.enabled;
    send(res, 200, s);
  });
  route('POST', /^\/api\/mcp-servers\/([^/]+)\/test$/, (req, res, match, raw, state) => {
    const s = server(state, match);
    if (!s) return send(res, 404, { detail: 'No such server' });
    Object.assign(s, { tools: [], error: undefined }, state.mcpAnswer);
    send(res, 200, { status: s.status, tools: s.tools, error: s.error ?? null });
  });
  route('DELETE', /^\/api\/mcp-servers\/([^/]+)$/, (req, res, match, raw, state) => {
    const s = server(state, match);
    if (!s) return send(res, 404, { detail: 'No such server' });
    state.mcpServers = state.mcpServers.filter((x) => x !== s);
    noContent(res);
  });

  route('GET', /^\/api\/home$/, (req, res, match, raw, state) => send(res, 200, state.home));

  // Permissions: null goes back to the tool's default.
  route('GET', /^\/api\/permissions$/, (req, res, match, raw, state) => send(res, 200, { tools: state.permissions }));
  route('PUT', /^\/api\/permissions\/([^/]+)$/, (req, res, match, raw, state) => {
    const t = state.permissions.find((x) => x.tool === decodeId(match[1]));
    if (!t) return send(res, 404, { detail: 'No such tool' });
    const b = bodyOf(raw);
    if (!b || !(b.policy === null || POLICIES.includes(b.policy))) return send(res, 422, { detail: 'policy is allow, ask, off or null' });
    t.policy = b.policy ?? t.default;
    send(res, 200, t);
  });

  // Webhooks. An outgoing one's secret is answered once, when it is made, and never listed.
  const hooks = (state, kind) => (kind === 'incoming' ? state.webhooks.incoming : state.webhooks.outgoing);
  const listed = (state) => ({
    ...state.webhooks,
    outgoing: state.webhooks.outgoing.map(({ secret, ...w }) => w),
  });
  route('GET', /^\/api\/webhooks$/, (req, res, match, raw, state) => send(res, 200, listed(state)));
  route('POST', /^\/api\/webhooks\/incoming$/, (req, res, match, raw, state) => {
    const b = bodyOf(raw);
    if (!text(b?.name) || !text(b?.instruction)) return send(res, 422, { detail: 'name and instruction are required' });
    const id = newId(state, 'in');
    const w = { id, name: b.name, instruction: b.instruction, quiet: !!b.quiet, enabled: true, calls: 0, last_call: null, url: `https://qev.example/hooks/${id}-${secretText()}` };
    state.webhooks.incoming.push(w);
    send(res, 200, w);
  });
  route('POST', /^\/api\/webhooks\/outgoing$/, (req, res, match, raw, state) => {
    const b = bodyOf(raw);
    if (!text(b?.url) || !/^https:\/\//.test(b.url)) return send(res, 422, { detail: 'url must start with https://' });
    if (!Array.isArray(b.events) || b.events.length === 0 || b.events.some((e) => !state.webhooks.event_types.includes(e))) {
      return send(res, 422, { detail: 'events must name known event types' });
    }
    const w = { id: newId(state, 'out'), url: b.url, events: b.events, signed: true, last_status: null, enabled: true, secret: `whsec_${secretText()}` };
    state.webhooks.outgoing.push(w);
    send(res, 200, w);
  });
  route('PATCH', /^\/api\/webhooks\/(incoming|outgoing)\/([^/]+)$/, (req, res, match, raw, state) => {
    const w = hooks(state, match[1]).find((x) => x.id === decodeId(match[2]));
    if (!w) return send(res, 404, { detail: 'No such webhook' });
    const b = bodyOf(raw);
    if (typeof b?.enabled !== 'boolean') return send(res, 422, { detail: 'enabled is a boolean' });
    w.enabled = b.enabled;
    const { secret, ...shown } = w;
    send(res, 200, shown);
  });
  route('DELETE', /^\/api\/webhooks\/(incoming|outgoing)\/([^/]+)$/, (req, res, match, raw, state) => {
    const list = hooks(state, match[1]);
    const i = list.findIndex((x) => x.id === decodeId(match[2]));
    if (i < 0) return send(res, 404, { detail: 'No such webhook' });
    list.splice(i, 1);
    noContent(res);
  });

  // {connectors?, connector_answers?, mcp_servers?, mcp_answer?, home?, permissions?,
  // webhooks?}: replaces those as the brain would hold them.
  brain.control('/__control/connections', (req, res, body, state) => {
    const keys = {
      connectors: ['connectors', Array.isArray],
      connector_answers: ['connectorAnswers', isObject],
      mcp_servers: ['mcpServers', Array.isArray],
      mcp_answer: ['mcpAnswer', isObject],
      home: ['home', Array.isArray],
      permissions: ['permissions', Array.isArray],
      webhooks: ['webhooks', isObject],
    };
    for (const [k, v] of Object.entries(body)) {
      if (!keys[k] || !keys[k][1](v)) return send(res, 400, { detail: `connections: ${k} is unknown or has the wrong shape` });
    }
    for (const [k, v] of Object.entries(body)) {
      const [key] = keys[k];
      state[key] = k === 'webhooks' ? { incoming: [], outgoing: [], event_types: EVENT_TYPES, ...structuredClone(v) } : structuredClone(v);
    }
    send(res, 200, { ok: true });
  });
}
