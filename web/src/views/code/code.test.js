import { describe, expect, it } from 'vitest'
import { attachTerminal, base64Bytes } from './terminalLink.js'
import { codeSpans, firstRepo, recentRepos, removeBody } from './labels.js'

// A bridge terminal group the test drives: events are emitted by hand and open resolves
// when the test says.
function fakeTerminal() {
  const listeners = { data: new Set(), exit: new Set() }
  const calls = []
  let answer
  const t = {
    calls,
    onData: (cb) => (listeners.data.add(cb), () => listeners.data.delete(cb)),
    onExit: (cb) => (listeners.exit.add(cb), () => listeners.exit.delete(cb)),
    open: (...args) => {
      calls.push(['open', ...args])
      return new Promise((resolve, reject) => (answer = { resolve, reject }))
    },
    write: (...args) => (calls.push(['write', ...args]), Promise.resolve(null)),
    resize: (...args) => (calls.push(['resize', ...args]), Promise.resolve(null)),
    close: (...args) => (calls.push(['close', ...args]), Promise.resolve(null)),
    ack: (...args) => (calls.push(['ack', ...args]), Promise.resolve(null)),
    emit: (kind, e) => [...listeners[kind]].forEach((cb) => cb(e)),
    listening: () => listeners.data.size + listeners.exit.size,
    answer: () => answer,
  }
  return t
}

const b64 = (bytes) => btoa(String.fromCharCode(...bytes))
const settle = () => new Promise((r) => setTimeout(r, 0))

// The widget takes written bytes at once unless `held` is given: then their done callbacks
// wait there until the test calls them.
function attach(t, held = null) {
  const seen = { bytes: [], opened: null, exited: 0, failed: null }
  const link = attachTerminal(t, {
    agent: 'agent-1',
    cols: 80,
    rows: 24,
    write: (b, done) => {
      seen.bytes.push(...b)
      if (held) held.push(done)
      else done()
    },
    opened: (id) => (seen.opened = id),
    exited: () => (seen.exited += 1),
    failed: (e) => (seen.failed = e),
  })
  return { link, seen }
}

describe('agent terminal link', () => {
  it('listens before opening, keeps output that beats the id, and takes only its own id', async () => {
    const t = fakeTerminal()
    const { link, seen } = attach(t)
    expect(t.listening()).toBe(2)
    // "é" split across two reads, the first before the id is known.
    t.emit('data', { id: 'term-1', data: b64([0x68, 0xc3]) })
    t.emit('data', { id: 'term-9', data: b64([0x41]) })
    t.answer().resolve('term-1')
    await settle()
    t.emit('data', { id: 'term-1', data: b64([0xa9]) })
    t.emit('data', { id: 'term-2', data: b64([0x42]) })
    t.emit('exit', { id: 'term-2' })
    t.emit('data', { id: 'term-1', data: 'not base64!' })
    expect(seen.bytes).toEqual([0x68, 0xc3, 0xa9])
    expect(seen.opened).toBe('term-1')
    expect(seen.exited).toBe(0)
    link.input('ls\r')
    link.resize(100, 30)
    t.emit('exit', { id: 'term-1' })
    t.emit('exit', { id: 'term-1' })
    link.input('more')
    expect(seen.exited).toBe(1)
    link.leave()
    expect(t.listening()).toBe(0)
    expect(t.calls).toEqual([
      ['open', 'agent-1', 80, 24],
      ['ack', 'term-1', 2],
      ['ack', 'term-1', 1],
      ['write', 'term-1', 'ls\r'],
      ['resize', 'term-1', 100, 30],
      ['close', 'term-1'],
    ])
  })

  it('acknowledges output only once the widget has taken it, with its byte count', async () => {
    const t = fakeTerminal()
    const held = []
    const { link } = attach(t, held)
    t.emit('data', { id: 'term-1', data: b64([1, 2, 3]) })
    t.answer().resolve('term-1')
    await settle()
    t.emit('data', { id: 'term-1', data: b64(new Array(16384).fill(0x79)) })
    t.emit('data', { id: 'term-3', data: b64([4]) })
    const acks = () => t.calls.filter(([name]) => name === 'ack')
    expect(held).toHaveLength(2)
    expect(acks()).toEqual([])
    held[1]()
    held[0]()
    expect(acks()).toEqual([['ack', 'term-1', 16384], ['ack', 'term-1', 3]])
    // Taken after the view has gone: the terminal is closed, nothing is owed.
    t.emit('data', { id: 'term-1', data: b64([5]) })
    link.leave()
    held[2]()
    expect(acks()).toHaveLength(2)
  })

  it('closes at once an id that arrives after the view has gone, and shows nothing', async () => {
    const t = fakeTerminal()
    const { link, seen } = attach(t)
    link.leave()
    t.answer().resolve('term-7')
    await settle()
    expect(seen.opened).toBe(null)
    expect(t.calls).toEqual([['open', 'agent-1', 80, 24], ['close', 'term-7']])
  })

  it('a failed open is reported, unless the view has gone', async () => {
    const t = fakeTerminal()
    const { seen } = attach(t)
    t.answer().reject('Not an agent id')
    await settle()
    expect(seen.failed).toBe('Not an agent id')

    const t2 = fakeTerminal()
    const other = attach(t2)
    other.link.leave()
    t2.answer().reject('late')
    await settle()
    expect(other.seen.failed).toBe(null)
  })

  it('decodes Base64 to bytes, never to text', () => {
    expect([...base64Bytes(b64([0xe2, 0x82]))]).toEqual([0xe2, 0x82])
  })
})

describe('code labels', () => {
  const repos = [
    { path: '/src/a', name: 'a' },
    { path: '/src/b', name: 'b' },
    { path: '/src/c', name: 'c' },
    { path: '/src/d', name: 'd' },
    { path: '/src/e', name: 'e' },
  ]
  const agent = (repo_path, extra = {}) => ({ id: repo_path, repo_path, ...extra })

  it('recent repositories: list order, no repeats, only known ones, at most four; else the chosen one', () => {
    const code = { repos, agents: ['/src/b', '/src/gone', '/src/b', '/src/e', '/src/a', '/src/c', '/src/d'].map((p) => agent(p)) }
    expect(recentRepos(code, '').map((r) => r.name)).toEqual(['b', 'e', 'a', 'c'])
    expect(recentRepos({ repos, agents: [] }, '/src/d').map((r) => r.name)).toEqual(['d'])
    expect(recentRepos({ repos, agents: [] }, '')).toEqual([])
  })

  it.each([
    [[agent('/src/c'), agent('/src/b', { qev: true })], '/src/b'],
    [[agent('/src/c'), agent('/src/b')], '/src/c'],
    [[agent('/src/gone', { qev: true })], ''],
    [[], ''],
  ])('the first choice from %j is %s', (agents, path) => {
    expect(firstRepo({ repos, agents })).toBe(path)
  })

  it('backtick spans become code parts', () => {
    expect(codeSpans('run `rm -rf build` in `/tmp`')).toEqual([
      { code: false, text: 'run ' },
      { code: true, text: 'rm -rf build' },
      { code: false, text: ' in ' },
      { code: true, text: '/tmp' },
    ])
    expect(codeSpans('an `unclosed span')).toEqual([{ code: false, text: 'an `unclosed span' }])
  })

  it('removing an agent in its own worktree says what becomes of it', () => {
    expect(removeBody({ cwd: '/src/a' })).toBe('Removes the agent. Its changes in the repository stay.')
    expect(removeBody({ cwd: '/src/a/.claude/worktrees/x' })).toBe(
      "Removes the agent and its worktree (kept if it has commits that aren't pushed anywhere). Its changes in the repository stay.",
    )
  })
})

