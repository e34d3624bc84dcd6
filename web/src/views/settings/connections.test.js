import { describe, expect, test, vi } from 'vitest'
import { entityView, groupEntities } from './homeEntities.js'
import { pollUntilConnected } from './parts/AppsBlock.jsx'
import { isSetUp, serviceConnectors } from './parts/ServicesBlock.jsx'
import { permissionGroups } from './permissionGroups.js'
import { isHttpsAddress } from './parts/WebhookDialogs.jsx'

describe('home entities', () => {
  test.each([
    [{ domain: 'climate', state: 'heat_cool', attributes: { current_temperature: '21.5', temperature: 22 } }, '21.5°', 'heat cool → 22°', true],
    [{ domain: 'climate', state: 'off', attributes: { current_temperature: 19, temperature: 20 } }, '19°', 'off · set 20°', false],
    [{ domain: 'climate', state: 'off', attributes: {} }, '', 'off', false],
    [{ domain: 'light', state: 'on', attributes: { brightness: 128 } }, '50%', 'on', true],
    [{ domain: 'light', state: 'off', attributes: { brightness: 128 } }, '', 'off', false],
    [{ domain: 'media_player', state: 'playing', attributes: { volume_level: 0.35 } }, '35%', 'playing', true],
    [{ domain: 'sensor', state: 'on', attributes: { unit_of_measurement: '°C' } }, 'on °C', '', false],
    [{ domain: 'sensor', state: '41' }, '41', '', false],
    [{ domain: 'todo', state: '3' }, '3', 'items', false],
    [{ domain: 'lock', state: 'unlocked' }, '', 'unlocked', true],
    [{ domain: 'cover', state: 'closed', attributes: null }, '', 'closed', false],
  ])('%j', (e, value, status, on) => {
    expect(entityView({ name: 'x', ...e })).toMatchObject({ value, status, on })
  })

  test('names: lists joined, empty ones "Unnamed"', () => {
    expect(entityView({ name: ['Desk', 'lamp'] }).name).toBe('Desk, lamp')
    expect(entityView({ name: '' }).name).toBe('Unnamed')
  })

  test('grouping by room puts "No area" last; by type uses the domain labels, else the domain, else "Other"', () => {
    const list = [
      { name: 'a', area: '', domain: 'light' },
      { name: 'b', area: ['Kitchen', 'Hall'], domain: 'binary_sensor' },
      { name: 'c', area: 'Bedroom', domain: 'sensor' },
      { name: 'd', area: 'Bedroom', domain: 'weird' },
      { name: 'e', area: 'Attic' },
    ]
    const show = (groups) => groups.map((g) => [g.label, g.items.map((x) => x.name).join('')])
    expect(show(groupEntities(list, 'room'))).toEqual([['Attic', 'e'], ['Bedroom', 'cd'], ['Kitchen, Hall', 'b'], ['No area', 'a']])
    expect(show(groupEntities(list, 'type'))).toEqual([['Lights', 'a'], ['Other', 'e'], ['Sensors', 'bc'], ['weird', 'd']])
  })
})

test('a connector with two fields of which one is set is still to do; one without fields never is set up', () => {
  expect(isSetUp({ fields: [{ key: 'a', set: true }, { key: 'b', set: false }] })).toBe(false)
  expect(isSetUp({ fields: [{ key: 'a', set: true }] })).toBe(true)
  expect(isSetUp({ fields: [] })).toBe(false)
  const list = [
    { slug: 'gh', kind: 'app' },
    { slug: 'user', kind: 'app', audience: 'user' },
    { slug: 'anthropic', kind: 'service' },
  ]
  expect(serviceConnectors(list).map((c) => c.slug)).toEqual(['anthropic', 'gh'])
})

test('permission groups: own, home, apps, then MCP servers as met, named from the server list', () => {
  const tools = [
    { tool: 'x', source: 'mcp:b' },
    { tool: 'y', source: 'apps' },
    { tool: 'z', source: 'mcp:a', description: 'Files an issue' },
    { tool: 'w', source: 'own' },
  ]
  const labels = (g) => g.map((x) => `${x.label}:${x.tools.map((t) => t.tool).join('')}`)
  expect(labels(permissionGroups(tools, [{ id: 'a', name: 'Linear' }], ''))).toEqual(["Qev's own:w", 'Apps:y', 'MCP · b:x', 'MCP · Linear:z'])
  expect(labels(permissionGroups(tools, null, 'ISSUE'))).toEqual(['MCP · a:z'])
})

test.each([
  ['https://hooks.example/x', true],
  ['  https://hooks.example ', true],
  ['http://hooks.example/x', false],
  ['HTTPS://hooks.example', true],
  ['https://', false],
  ['hooks.example', false],
  ['javascript:alert(1)', false],
])('outgoing address %j → %s', (text, ok) => expect(isHttpsAddress(text)).toBe(ok))

describe('polling after a sign-in starts', () => {
  const apps = (connected) => ({ apps: [{ slug: 'notion', connected }] })
  const run = async (answers, ticks) => {
    vi.useFakeTimers()
    const lists = []
    let n = 0
    const load = vi.fn(async () => {
      const a = answers(n++)
      if (a instanceof Error) throw a
      return a
    })
    const stop = pollUntilConnected({ slug: 'notion', load, onList: (l) => lists.push(l) })
    for (let i = 0; i < ticks; i++) await vi.advanceTimersByTimeAsync(3000)
    vi.useRealTimers()
    return { calls: load.mock.calls.length, lists, stop }
  }

  test('a sign-in that never completes stops after 40 polls (2 minutes)', async () => {
    const r = await run(() => apps(false), 45)
    expect([r.calls, r.lists.length]).toEqual([40, 40])
  })
  test('it stops once that app is connected, and at the first failed poll', async () => {
    expect((await run((i) => apps(i === 2), 10)).calls).toBe(3)
    expect((await run((i) => (i === 1 ? new Error('down') : apps(false)), 10))).toMatchObject({ calls: 2, lists: [apps(false)] })
  })
  test('stopped from outside, an answer still in flight is not applied', async () => {
    vi.useFakeTimers()
    let release
    const lists = []
    const stop = pollUntilConnected({ slug: 'notion', load: () => new Promise((r) => (release = r)), onList: (l) => lists.push(l) })
    await vi.advanceTimersByTimeAsync(3000)
    stop()
    release(apps(true))
    await vi.advanceTimersByTimeAsync(0)
    vi.useRealTimers()
    expect(lists).toEqual([])
  })
})
