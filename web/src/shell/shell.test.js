import { afterEach, describe, expect, it } from 'vitest'
import { groupChats, filterChats } from './chatGroups.js'
import { agentBackPlace, settingsBackPlace } from './paths.js'
import { KEYS, writeBack } from '../data/storage.js'
import { kindsPresent, surfaceList as listSurfaces } from './presence.js'
import { event } from '../lib/records/events.js'
import { voiceMeta } from './navMeta.js'
import { groupAgents, repoTitle } from './codeGroups.js'

const at = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime() / 1000

describe('chat groups', () => {
  const now = at(2026, 6, 10, 15)
  const midnight = at(2026, 6, 10)
  it('puts each chat in its group, pinned first, empty groups left out', () => {
    const chats = [
      { id: 'old', updated: midnight - 7 * 86400 - 1 },
      { id: 'week', updated: midnight - 7 * 86400 },
      { id: 'yday', updated: midnight - 1 },
      { id: 'today', updated: midnight },
      { id: 'pin', updated: midnight - 30 * 86400, pinned: true },
    ]
    expect(groupChats(chats, now).map((g) => [g.label, g.chats.map((c) => c.id)])).toEqual([
      ['Pinned', ['pin']],
      ['Today', ['today']],
      ['Yesterday', ['yday']],
      ['Previous 7 days', ['week']],
      ['Older', ['old']],
    ])
    expect(groupChats([{ id: 'a', updated: now }], now).map((g) => g.label)).toEqual(['Today'])
  })

  it('counts calendar days across a clock change', () => {
    const saved = process.env.TZ
    process.env.TZ = 'Europe/Berlin'
    try {
      // 25 October 2026 lasts 25 hours there.
      const now = at(2026, 10, 26, 10)
      const label = (updated) => groupChats([{ id: 'a', updated }], now)[0].label
      expect(label(at(2026, 10, 25, 0, 30))).toBe('Yesterday')
      expect(label(at(2026, 10, 24, 23, 30))).toBe('Previous 7 days')
      expect(label(at(2026, 10, 19, 0, 30))).toBe('Previous 7 days')
      expect(label(at(2026, 10, 18, 23, 30))).toBe('Older')
    } finally {
      if (saved === undefined) delete process.env.TZ
      else process.env.TZ = saved
    }
  })

  it('filters on title and preview, ignoring case', () => {
    const chats = [{ id: 'a', title: 'Trip to Lisbon' }, { id: 'b', title: 'Other', preview: 'about LISBON' }, { id: 'c', title: 'x' }]
    expect(filterChats(chats, ' lisbon ').map((c) => c.id)).toEqual(['a', 'b'])
  })
})

describe('leaving code and settings', () => {
  afterEach(() => sessionStorage.clear())
  it.each([
    [KEYS.settingsBack, settingsBackPlace, '/settings/memory', '/'],
    [KEYS.settingsBack, settingsBackPlace, '/voice?x=1', '/voice?x=1'],
    [KEYS.agentBack, agentBackPlace, '/code?agent=a', '/'],
    [KEYS.agentBack, agentBackPlace, '/chat/a', '/chat/a'],
    [KEYS.agentBack, agentBackPlace, 'http://evil.example/', '/'],
  ])('%s holding %j returns to %j', (key, place, stored, expected) => {
    writeBack(key, stored)
    expect(place()).toBe(expected)
  })
})

describe('presence', () => {
  // A presence message as the client library reads it from the socket.
  const surfaceList = (message) => listSurfaces(event({ type: 'presence', ...message }))
  it('orders kinds, picks dots and tooltip lines', () => {
    const surfaces = surfaceList({
      surfaces: [
        { kind: 'voice', name: 'Kitchen', online: true, busy: true },
        { kind: 'web', name: 'Chrome on Linux', online: true },
        { kind: 'web', name: 'Firefox', online: true },
        { kind: 'mobile', name: 'Phone', online: false },
        { kind: 'cloud', name: 'Qev' },
        { kind: 'fax', name: 'ignored' },
      ],
    })
    expect(kindsPresent(surfaces)).toEqual([
      { kind: 'cloud', tone: 'online', line: 'Qev is running' },
      { kind: 'web', tone: 'online', line: 'Web: Chrome on Linux, Firefox' },
      { kind: 'mobile', tone: 'offline', line: 'Phone: offline' },
      { kind: 'voice', tone: 'busy', line: 'Voice: Kitchen' },
    ])
  })

  describe('names the desktop app after the platform of this window', () => {
    afterEach(() => delete window.qevDesktop)
    it.each([
      ['the Linux app', { platform: 'linux' }, 'Linux app'],
      ['the Mac app', { platform: 'darwin' }, 'Mac app'],
      ['an unknown platform', { platform: 'toString' }, 'Mac app'],
      ['a browser', null, 'Mac app'],
    ])('in %s', (_, bridge, label) => {
      if (bridge) window.qevDesktop = bridge
      const online = surfaceList({ surfaces: [{ kind: 'desktop', online: true }] })
      expect(online[0].name).toBe(label)
      expect(kindsPresent(online)[0].line).toBe(`${label}: ${label}`)
      const offline = surfaceList({ surfaces: [{ kind: 'desktop', name: 'Desk', online: false }] })
      expect(kindsPresent(offline)[0].line).toBe(`${label}: offline`)
    })
  })
})

describe('navigation meta', () => {
  it.each([
    [[], 'Offline', false],
    [[{ name: 'a', state: 'sleeping' }, { name: 'b', state: 'listening' }], 'Listening', true],
    [[{ name: 'a', state: 'sleeping' }, { name: 'b', state: 'thinking' }], 'Thinking', false],
    [[{ name: 'a', state: 'sleeping' }], 'Asleep', false],
    [[{ name: 'a', state: 'booting' }], 'booting', false],
  ])('voice for %j', (devices, text, listening) => {
    expect(voiceMeta(devices)).toEqual({ text, listening })
  })
})

describe('code groups', () => {
  it('groups by folder, newest first, with the home folder as ~', () => {
    const groups = groupAgents([
      { id: 1, repo_path: '/home/ana/src/a', started: 10 },
      { id: 2, repo_path: '/home/ana/src/b', started: 30 },
      { id: 3, repo_path: '/home/ana/src/a', started: 50 },
    ])
    expect(groups.map((g) => [g.path, g.agents.map((a) => a.id)])).toEqual([
      ['/home/ana/src/b', [2]],
      ['/home/ana/src/a', [1, 3]],
    ])
    expect(repoTitle('/home/ana/src/a')).toEqual({ name: 'a', parent: '~/src' })
    expect(repoTitle('/srv/x/y', '/home/ana')).toEqual({ name: 'y', parent: '/srv/x' })
  })
})
