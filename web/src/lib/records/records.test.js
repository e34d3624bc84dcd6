import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chat, chatSummary, message } from './chats.js'
import { settings, status, system } from './status.js'
import { event } from './events.js'
import { computer, run, runSummary } from './computers.js'
import { agentDetail, code } from './code.js'
import { note, vault } from './notes.js'
import { approvals, routine, scheduled, task } from './automations.js'
import { conversation, fact, skill, tidied } from './assistant.js'
import { apps, connector, entity, permissions, server, webhooks } from './connections.js'
import { logLine, usage } from './insights.js'
import { readAnswer } from './routes.js'
import { DOC, LINE, list } from './fields.js'

const HUGE = 'x'.repeat(100000)
const OBJ = { text: 'Plans' }

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
})

// [what, reader, value the brain sent, what the view reads]
describe.each([
  [
    'chat summary',
    chatSummary,
    [
      [{ id: 'c1', title: OBJ, model: 5, updated: 1e300, pinned: 'yes', running: undefined, count: -1, preview: ['a'] }, { id: 'c1', title: '', model: '', created: undefined, updated: undefined, pinned: false, running: false, count: 0, preview: '' }],
      [{ id: 7, title: HUGE }, expect.objectContaining({ id: 7, title: 'x'.repeat(LINE) })],
      [{ title: 'No id' }, null],
      [{ id: OBJ }, null],
      ['chat', null],
    ],
  ],
  [
    'chat messages',
    (v) => chat(v).messages,
    [
      [{ messages: [{ role: 'user', text: OBJ, images: '3', files: ['a.pdf', 4] }, { role: 'system', text: 'x' }, 'loose'] }, [{ role: 'user', text: '', at: undefined, images: 0, files: ['a.pdf'] }]],
      [{ messages: [{ role: 'assistant', text: 'Hi', seconds: '2', model: OBJ, error: 3 }] }, [{ role: 'assistant', parts: [{ type: 'text', text: 'Hi' }], at: undefined, error: '', seconds: undefined, model: '', streaming: false }]],
      [{ messages: 'none' }, []],
    ],
  ],
  [
    'computer',
    computer,
    [
      [
        { id: 'pc', name: OBJ, screen: { width: 'wide', height: 900 }, busy: 'yes', online: 1, viewers: 1e300 },
        expect.objectContaining({ name: '', screen: { width: 0, height: 900 }, busy: null, online: false, viewers: 0 }),
      ],
      [{ id: 'pc', busy: { run: ['r'], instruction: HUGE } }, expect.objectContaining({ busy: { run: undefined, instruction: 'x'.repeat(20000) } })],
    ],
  ],
  [
    'computer run',
    (v) => [runSummary(v).steps, run(v).steps],
    [
      [{ id: 'r', steps: 3 }, [3, []]],
      [{ id: 'r', steps: [{ n: 1, kind: 'action', action: { name: OBJ, input: { text: 'hi' } } }, 5] }, [0, [{ n: 1, kind: 'action', text: '', action: { name: '', input: { text: 'hi' } }, frame: undefined, at: undefined }]]],
    ],
  ],
  [
    'code overview',
    code,
    [
      [{}, { available: true, where: '', repos: [], agents: [] }],
      [
        { available: 'no', agents: [{ id: 'a', name: OBJ, job: { pr: 5 } }, { id: 'a', name: 'again' }, { name: 'no id' }] },
        expect.objectContaining({ available: true, agents: [expect.objectContaining({ id: 'a', name: '', job: { state: '', pr: '', summary: '', task: '' } })] }),
      ],
      [[1, 2], null],
    ],
  ],
  ['agent detail', agentDetail, [[{ log: [{ role: 'user', text: HUGE }, undefined], pending: OBJ }, expect.objectContaining({ pending: '', log: [{ role: 'user', text: HUGE }] })]]],
  [
    'notes',
    (v) => [vault(v)?.tree, note(v)?.content],
    [
      [{ tree: [{ path: 'a.md', name: OBJ, kind: 'note' }, { path: 'a.md' }, { name: 'no path' }], content: HUGE }, [[{ path: 'a.md', name: '', kind: 'note' }], HUGE]],
      // A note the user edits and saves comes whole, however long.
      [{ content: 'x'.repeat(DOC + 1) }, [[], 'x'.repeat(DOC + 1)]],
    ],
  ],
  [
    'scheduled item',
    scheduled,
    [[{ id: 's', due: '10:00', remaining_seconds: -5, days: ['mon', 2], paused: 'true', kind: HUGE }, expect.objectContaining({ due: undefined, remaining_seconds: -5, days: ['mon'], paused: false, kind: 'x'.repeat(32) })]],
  ],
  ['routine', routine, [[{ id: 1, phrase: 7, instructions: OBJ }, { id: 1, phrase: '', instructions: '' }]]],
  [
    'background task',
    task,
    [
      [{ id: 't', created: 'today', round: 1.5, report: OBJ }, expect.objectContaining({ created: undefined, round: 1.5, report: '' })],
      [{ id: 't', report: 'x'.repeat(DOC + 1) }, expect.objectContaining({ report: 'x'.repeat(DOC) })],
    ],
  ],
  ['approvals', approvals, [[{ pending: 'x', recent: [{ id: 'a', summary: 3 }] }, { pending: [], recent: [{ id: 'a', summary: '', tool: '', channel: '', decision: '' }] }]]],
  ['fact', fact, [[{ id: 'f', text: HUGE, created: 12 }, { id: 'f', text: HUGE, created: '' }]]],
  ['conversation note (id may be absent)', conversation, [[{ summary: 'Talked', at: 'x' }, { id: undefined, when: '', at: undefined, channel: '', summary: 'Talked' }]]],
  ['skill', skill, [[{ name: 'review', triggers: 'a, b', uses: '2', archived: 1 }, expect.objectContaining({ triggers: [], uses: 0, archived: false })]]],
  ['tidy answer', tidied, [[{ archived: ['a', 3] }, { archived: ['a'] }], [{ archived: 4 }, { archived: 4 }], [{ archived: OBJ }, { archived: 0 }]]],
  ['apps', apps, [[{ apps: [{ slug: 'gmail', name: OBJ, connected: 'yes' }, { name: 'No slug' }] }, { configured: true, apps: [{ slug: 'gmail', name: '', blurb: '', connected: false, enabled: false, needs_setup: false }] }]]],
  [
    'connector',
    connector,
    [[{ slug: 'gh', audience: OBJ, fields: [{ key: 'id', secret: 'no' }, { label: 'No key' }], auth: 'oauth' }, expect.objectContaining({ audience: 'operator', fields: [expect.objectContaining({ key: 'id', secret: false })], auth: null })]],
  ],
  ['MCP server', server, [[{ id: 'm', headers: { Authorization: 'x', Bad: OBJ }, tools: ['search', { name: 'x' }], status: 5 }, expect.objectContaining({ headers: { Authorization: 'x', Bad: '' }, tools: ['search', { name: 'x' }], status: '' })]]],
  ['Home Assistant entity', entity, [[{ name: ['Lamp', 3], area: OBJ, attributes: { brightness: 128, nested: OBJ, unit: 'lux' } }, { name: ['Lamp'], area: '', domain: '', state: '', attributes: { brightness: 128, unit: 'lux' } }]]],
  ['permissions', permissions, [[{ tools: [{ tool: 'send', policy: OBJ }, { tool: 'send' }] }, { tools: [{ tool: 'send', description: '', source: '', policy: '', default: '' }] }]]],
  ['webhooks', webhooks, [[{ outgoing: [{ id: 'o', events: 'all', last_status: OBJ }], event_types: ['task_done', 1] }, expect.objectContaining({ outgoing: [expect.objectContaining({ events: [], last_status: undefined })], event_types: ['task_done'] })]]],
  ['usage', usage, [[{ total_cost: '3', days: [{ day: '2026-06-10', cost: OBJ }, { day: '2026-06-10' }] }, expect.objectContaining({ total_cost: undefined, days: [{ day: '2026-06-10', calls: 0, tokens: 0, cost: undefined }] })]]],
  ['log line', logLine, [[{ seq: 4, level: OBJ, text: HUGE }, { seq: 4, at: undefined, level: '', source: '', text: 'x'.repeat(20000) }], [{ text: 'no seq' }, null]]],
  [
    'status',
    status,
    [
      [
        { settings: { instructions: OBJ, computer_max_steps: '50', theme: 'dark', extra: OBJ }, options: { claude_models: { a: 'A', b: OBJ } }, devices: [{ name: 'Kitchen' }, { name: 'Kitchen' }, { state: 'x' }] },
        expect.objectContaining({
          settings: { instructions: '', computer_max_steps: undefined, theme: 'dark' },
          options: { claude_models: { a: 'A', b: '' }, voice_models: {} },
          devices: [{ name: 'Kitchen', state: '', connected_at: undefined }],
        }),
      ],
    ],
  ],
  ['system', system, [[{ owner: OBJ, services: { composio: true, telegram: 'yes' }, devices: -3 }, expect.objectContaining({ owner: '', services: { composio: true }, devices: 0 })]]],
])('%s', (_, read, cases) => {
  it.each(cases)('case %#', (value, expected) => {
    expect(read(value)).toEqual(expected)
  })
})

describe('events', () => {
  it.each([
    // Only the fields the brain sent, each as its kind.
    [{ type: 'user', text: OBJ, typed: 'yes', at: 5 }, { type: 'user', at: 5, text: '', typed: false }],
    [{ type: 'presence', surfaces: [{ id: 'w', kind: 'web' }, 3], counts: { web: 'one', cloud: 1 } }, { type: 'presence', at: undefined, surfaces: [{ id: 'w', kind: 'web', name: '', detail: '', online: true, busy: false }], counts: { cloud: 1 } }],
    [{ type: 'alarm', ringing: [{ id: 'a', label: OBJ }, { label: 'no id' }] }, { type: 'alarm', at: undefined, ringing: [{ id: 'a', label: '', time: '', due: undefined, at: undefined }] }],
    // A field no view reads is kept for the JSON of an unknown event, unless it is large.
    [{ type: 'new_thing', detail: { a: 1 }, blob: HUGE }, { type: 'new_thing', at: undefined, detail: { a: 1 } }],
    [{ type: OBJ, text: 'x' }, null],
    [{ text: 'no type' }, null],
    ['heartbeat', null],
  ])('case %#', (value, expected) => {
    expect(event(value)).toEqual(expected)
  })
})

describe('the answers of the brain, by request', () => {
  it.each([
    ['GET', '/api/chats?q=pl', { detail: 'odd' }, []],
    ['GET', '/api/chats', [{ id: 'a' }, undefined, 3], [expect.objectContaining({ id: 'a', title: '' })]],
    ['GET', '/api/chats/a%2Fb', [], expect.objectContaining({ id: undefined, title: '', messages: [] })],
    ['GET', '/api/apps', 'text', { configured: true, apps: [] }],
    ['POST', '/api/memory', 'text', null],
    ['GET', '/api/status', '<html>', null],
    ['GET', '/api/alarms', { ringing: [{ id: 'a' }] }, [expect.objectContaining({ id: 'a' })]],
    ['POST', '/api/memory', { id: 'f', text: OBJ }, { id: 'f', text: '', created: '' }],
    // A save answered without its settings keeps the app's (none to take), however it came.
    ['PUT', '/api/settings', { changed: ['voice_id'] }, { settings: null, changed: ['voice_id'] }],
    ['PUT', '/api/settings', { settings: 'all', changed: 'instructions' }, { settings: null, changed: [] }],
    ['PUT', '/api/settings', { settings: { theme: 'dark' }, changed: [] }, { settings: { theme: 'dark' }, changed: [] }],
    // Nothing to read, or a request with no record in its answer: as it came.
    ['DELETE', '/api/memory/f', undefined, undefined],
    ['POST', '/api/chats/a/stop', { ok: true }, { ok: true }],
    ['GET', '/api/somewhere-new', { a: OBJ }, { a: OBJ }],
  ])('%s %s', (method, path, value, expected) => {
    expect(readAnswer(method, path, value)).toEqual(expected)
  })

  it('cuts an absurd list', () => {
    expect(list((v) => v)(Array.from({ length: 6000 }, (_, i) => i))).toHaveLength(5000)
  })
})

describe('warnings', () => {
  it('are told once per kind and field, and only a few in all, however many records and polls', async () => {
    vi.resetModules()
    const { readAnswer: read } = await import('./routes.js')
    const told = () => console.warn.mock.calls.map((c) => c[0])
    const chats = Array.from({ length: 200 }, (_, i) => ({ id: `c${i}`, title: OBJ, preview: 3 }))
    for (let poll = 0; poll < 5; poll++) read('GET', '/api/chats', chats)
    expect(told()).toEqual(['Brain record chat: title is an object, not text', 'Brain record chat: preview is a number, not text'])

    // Every field of every list wrong, polled again and again.
    const names = ['title', 'name', 'os', 'kind', 'url', 'status', 'status_detail', 'instruction', 'report', 'summary', 'what', 'text', 'when', 'channel', 'error', 'question', 'repeat', 'phrase', 'instructions', 'created']
    const everyFieldBad = { id: 'x', ...Object.fromEntries(names.map((n) => [n, OBJ])) }
    for (let poll = 0; poll < 3; poll++) {
      for (const path of ['/api/tasks', '/api/computers', '/api/schedule', '/api/computer-runs', '/api/routines', '/api/memory', '/api/voices', '/api/mcp-servers']) read('GET', path, [everyFieldBad])
    }
    expect(told()).toHaveLength(31)
    expect(told().at(-1)).toBe('Brain records: more problems, left untold')
  })
})

describe('settings', () => {
  it('keeps a setting no view shows only when it is plain', () => {
    expect(settings({ theme: 'dark', size: 3, on: true, deep: { a: 1 }, list: [1] })).toEqual({ theme: 'dark', size: 3, on: true })
  })
})

it('a message that is neither a question nor an answer is left out', () => {
  expect(message({ role: 'tool', text: 'x' })).toBe(null)
})
