// What the assistant may reach: apps, connectors, MCP servers, Home Assistant entities, tool
// permissions and webhooks.
import { WORD, count, flag, flagOr, id, json, line, lines, list, map, para, record, scalar, text, time, word } from './fields.js'

const app = record('app', { slug: line, name: line, blurb: para, connected: flag, enabled: flag, needs_setup: flag }, 'slug')
export const apps = record('apps', { configured: flagOr(true), apps: list(app, 'slug') })
export const signIn = record('sign-in', { url: line })

export const connector = record(
  'connector',
  {
    slug: line,
    name: line,
    kind: word,
    audience: text(WORD, 'operator'),
    blurb: para,
    why: para,
    fields: list(
      record('field', { key: line, label: line, help: para, placeholder: line, secret: flag, set: flag, preview: line }, 'key'),
      'key',
    ),
    steps: list(record('step', { text: para, link: line, copy: line, note: flag })),
    then: para,
    auth: record('auth', { type: word }),
  },
  'slug',
)
export const connectorSaved = record('connector', { next: word, url: line, restart: flag })

const SERVER = { status: word, tools: list(json), error: para }
export const server = record('server', { id, name: line, url: line, headers: map(line), enabled: flag, ...SERVER }, 'id')
export const serverTested = record('server', SERVER)

// A name or area is a text or a list of texts.
const names = (v, bad) => (Array.isArray(v) ? lines(v, bad) : line(v, bad))
export const entity = record('entity', { name: names, area: names, domain: word, state: word, attributes: map(scalar) })

const permission = record('permission', { tool: line, description: para, source: line, policy: word, default: word }, 'tool')
export const permissions = record('permissions', { tools: list(permission, 'tool') })

export const incoming = record(
  'incoming webhook',
  { id, name: line, instruction: para, quiet: flag, enabled: flag, calls: count, last_call: time, url: line },
  'id',
)
export const outgoing = record('webhook', { id, url: line, events: lines, signed: flag, last_status: scalar, enabled: flag, secret: line }, 'id')
export const webhooks = record('webhooks', { incoming: list(incoming, 'id'), outgoing: list(outgoing, 'id'), event_types: lines })
