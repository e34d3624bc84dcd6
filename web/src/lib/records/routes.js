// Which kind of record each of the brain's answers holds: every answer the request function
// reads passes its kind's reader, so a view only ever sees fields of the types it expects.
import { count, list, record, warn } from './fields.js'
import { chat, chatSummary, newChat } from './chats.js'
import { saved, status, system } from './status.js'
import { alarm } from './events.js'
import { computer, run, runSummary, tested } from './computers.js'
import { agentDetail, code, started } from './code.js'
import { hits, note, resolved, vault } from './notes.js'
import { approvals, approved, kept, routine, scheduled, task } from './automations.js'
import { conversation, fact, profile, skill, tidied, voice } from './assistant.js'
import { apps, connector, connectorSaved, entity, incoming, outgoing, permissions, server, serverTested, signIn, webhooks } from './connections.js'
import { logLine, usage } from './insights.js'

const ID = '[^/]+'
// [method, path pattern, reader]; ids are one path segment.
const ROUTES = [
  ['GET', '/api/status', status],
  ['GET', '/api/system', system],
  ['GET', '/api/chats', list(chatSummary, 'id')],
  ['POST', '/api/chats', newChat],
  ['GET', `/api/chats/${ID}`, chat],
  ['GET', '/api/computer-runs', list(runSummary, 'id')],
  ['GET', `/api/computer-runs/${ID}`, run],
  ['GET', '/api/tasks', list(task, 'id')],
  ['POST', '/api/tasks', task],
  ['GET', '/api/inbox', list(kept)],
  ['GET', '/api/schedule', list(scheduled, 'id')],
  ['GET', '/api/computers', list(computer, 'id')],
  ['POST', '/api/computers', computer],
  ['POST', `/api/computers/${ID}/test`, tested],
  ['GET', '/api/apps', apps],
  ['POST', `/api/apps/${ID}/connect`, signIn],
  ['GET', '/api/code', code],
  ['GET', `/api/code/agents/${ID}`, agentDetail],
  ['POST', '/api/code/work', started],
  ['GET', '/api/approvals', approvals],
  ['POST', `/api/approvals/${ID}/approve`, approved],
  ['GET', '/api/alarms', (v, bad) => list(alarm, 'id')(Array.isArray(v) ? v : v?.ringing, bad)],
  ['GET', '/api/notes', vault],
  ['GET', '/api/notes/file', note],
  ['GET', '/api/notes/search', hits],
  ['GET', '/api/notes/resolve', resolved],
  ['GET', '/api/routines', list(routine, 'id')],
  ['POST', '/api/routines', routine],
  ['PUT', `/api/routines/${ID}`, routine],
  ['PUT', '/api/settings', saved],
  ['GET', '/api/voices', list(voice, 'id')],
  ['GET', '/api/memory', list(fact, 'id')],
  ['POST', '/api/memory', fact],
  ['PUT', `/api/memory/${ID}`, fact],
  ['GET', '/api/conversations', list(conversation)],
  ['GET', '/api/voice-profiles', list(profile, 'name')],
  ['GET', '/api/skills', list(skill, 'name')],
  ['POST', '/api/skills/curate', tidied],
  ['GET', '/api/connectors', list(connector, 'slug')],
  ['POST', `/api/connectors/${ID}`, connectorSaved],
  ['GET', '/api/mcp-servers', list(server, 'id')],
  ['POST', '/api/mcp-servers', server],
  ['POST', `/api/mcp-servers/${ID}/test`, serverTested],
  ['GET', '/api/home', list(entity)],
  ['GET', '/api/permissions', permissions],
  ['GET', '/api/webhooks', webhooks],
  ['POST', '/api/webhooks/incoming', incoming],
  ['POST', '/api/webhooks/outgoing', outgoing],
  ['GET', '/api/usage', usage],
  ['GET', '/api/logs', list(logLine, 'seq')],
  ['POST', '/announce', record('announcement', { devices: count })],
].map(([method, path, read]) => ({ method, pattern: new RegExp(`^${path}$`), read, kind: path }))

// The answer as its kind reads it: a list that is none reads as empty, and so does a record
// that is none (each field empty; null for one that would need a key), except the status: a
// server whose status is no record is no brain, which start-up tells. Answers of other
// requests (and of writes that answer nothing) pass unchanged.
export function readAnswer(method, path, value) {
  const bare = path.split('?')[0]
  const route = ROUTES.find((r) => r.method === method && r.pattern.test(bare))
  if (!route || (value === undefined && method !== 'GET')) return value
  const read = route.read(value, (p) => warn(route.kind, 'answer', p))
  return read ?? (route.read === status ? null : route.read({}, () => {}))
}
