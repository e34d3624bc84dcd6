import { afterEach, describe, expect, it, vi } from 'vitest'
import { enterNewChats, isUnread, markSeen, unreadIds } from './unread.js'
import { codeActive, needsYou } from './derive.js'
import { readAnswer } from '../lib/records/routes.js'
import { KEYS, readBack, readJson, writeBack, writeJson } from './storage.js'

describe('unread chats', () => {
  it('a first load of 30 chats marks none unread', () => {
    const chats = Array.from({ length: 30 }, (_, i) => ({ id: `c${i}`, updated: 1000 + i }))
    const seen = enterNewChats({}, chats)
    expect(unreadIds(seen, chats)).toEqual([])
  })

  it.each([
    ['the same time', 1000, false],
    ['exactly 1 s later', 1001, false],
    ['2 s later', 1002, true],
  ])('a chat updated %s stays or becomes unread', (_, updated, unread) => {
    const seen = { a: 1000 }
    expect(isUnread(seen, { id: 'a', updated })).toBe(unread)
    // A running chat is never unread, whatever its time.
    expect(isUnread(seen, { id: 'a', updated, running: true })).toBe(false)
  })

  it('entering keeps known times; marking seen only raises them', () => {
    const seen = enterNewChats({ a: 5 }, [{ id: 'a', updated: 50 }, { id: 'b', updated: 7 }])
    expect(seen).toEqual({ a: 5, b: 7 })
    expect(markSeen(seen, { id: 'a', updated: 50 })).toEqual({ a: 50, b: 7 })
    expect(markSeen(seen, { id: 'b', updated: 3 })).toBe(seen)
  })
})

describe('derived items', () => {
  const now = 1_000_000
  it('orders the needs-you items and applies their rules', () => {
    // The lists as the client library reads them from the brain.
    const read = (path, value) => readAnswer('GET', path, value)
    const items = needsYou({
      approvals: read('/api/approvals', { pending: [{ id: 1, tool: 'gmail', channel: 'voice' }, { id: 2, summary: 'Send it', channel: 'other' }] }),
      runs: read('/api/computer-runs', [
        { id: 'r1', status: 'needs_input', computer_id: 'm1', instruction: 'Book it' },
        { id: 'r2', status: 'asking', computer_name: 'Den', instruction: 'Pay' },
        { id: 'r3', status: 'running' },
      ]),
      tasks: read('/api/tasks', [
        { id: 't1', status: 'failed', finished: now - 100, instruction: 'A' },
        { id: 't2', status: 'interrupted', created: now - 172_801, instruction: 'old' },
        { id: 't3', status: 'failed', finished: now - 10, instruction: 'dismissed' },
      ]),
      inbox: read('/api/inbox', [{ text: 'one' }, { text: 'two' }]),
      apps: read('/api/apps', { apps: [{ slug: 'g', name: 'Gmail', enabled: true, connected: false }] }),
      computers: read('/api/computers', [{ id: 'm1', name: 'Studio', status: 'driver_missing', status_detail: 'Install it' }]),
      code: read('/api/code', { agents: [{ id: 'x', name: 'fix', repo: 'orvel', state: 'blocked' }, { id: 'y', name: 'ship', qev: true, state: 'done', job: { state: 'done', pr: 'http://pr' } }] }),
      dismissed: ['task-t3'],
      now,
    })
    expect(items.map((i) => [i.key, i.title, i.detail])).toEqual([
      ['approval-1', 'Qev wants to use gmail', 'Asked out loud'],
      ['approval-2', 'Send it', 'Waiting for your yes'],
      ['run-r1', 'Qev asks on Studio', 'Book it'],
      ['ask-r2', 'Waiting for someone at Den to allow it', 'Pay'],
      ['task-t1', 'A task failed', 'A'],
      ['inbox', '2 messages kept for later', 'one · two'],
      ['app-g', 'Reconnect Gmail', "Qev can't use it until you sign in again."],
      ['perm-m1', 'Studio needs Cua Driver', 'Install it'],
      ['code-b-x', 'Waiting on you: fix', 'Claude Code · orvel'],
      ['code-d-y', 'Ready to merge: ship', ''],
    ])
  })

  it('counts only working and blocked agents as active', () => {
    expect(codeActive({ agents: [{ state: 'working' }, { state: 'blocked' }, { state: 'done' }] })).toBe(2)
    expect(codeActive(null)).toBe(0)
  })
})

describe('storage', () => {
  afterEach(() => {
    localStorage.clear()
    sessionStorage.clear()
  })

  it('reads the fallback on absence or damage', () => {
    expect(readJson(KEYS.chatsSeen, {})).toEqual({})
    localStorage.setItem(KEYS.chatsSeen, '{oops')
    expect(readJson(KEYS.chatsSeen, { a: 1 })).toEqual({ a: 1 })
  })

  it('falls back when the browser refuses storage outright', () => {
    localStorage.setItem(KEYS.chatsSeen, '{"a":1}')
    const refuse = () => {
      throw new DOMException('The operation is insecure.', 'SecurityError')
    }
    const local = vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(refuse)
    const tab = vi.spyOn(globalThis, 'sessionStorage', 'get').mockImplementation(refuse)
    try {
      expect(readJson(KEYS.chatsSeen, { b: 2 })).toEqual({ b: 2 })
      expect(() => writeJson(KEYS.chatsSeen, { c: 3 })).not.toThrow()
      expect(() => writeBack(KEYS.settingsBack, '/voice')).not.toThrow()
      expect(readBack(KEYS.settingsBack)).toBeNull()
    } finally {
      local.mockRestore()
      tab.mockRestore()
    }
    expect(localStorage.getItem(KEYS.chatsSeen)).toBe('{"a":1}')
  })

  it.each([
    ['/chat/abc?x=1', '/chat/abc?x=1'],
    ['https://elsewhere.example/', null],
    ['//elsewhere.example/', null],
    ['javascript:alert(1)', null],
    ['', null],
  ])('a stored "Back" place %j is used as %j', (stored, used) => {
    writeBack(KEYS.settingsBack, stored)
    expect(readBack(KEYS.settingsBack)).toBe(used)
  })
})
