import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { onAuthLost, setConnection } from './connection.js'
import { ApiError, CANT_REACH, errorMessage, isGone, isMissing, redact } from './errors.js'
import { REQUEST_LIMIT_MS, api, rawRequest } from './request.js'
import { stream } from './stream.js'

const answer = (status, body, type = 'application/json') =>
  new Response(body === undefined ? null : typeof body === 'string' ? body : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': type },
  })

let fetchMock
beforeEach(() => {
  setConnection({ base: 'http://brain', token: 'sekret-code' })
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
})
afterEach(() => {
  vi.unstubAllGlobals()
  setConnection({})
})

async function failure(res) {
  fetchMock.mockResolvedValueOnce(res)
  try {
    await api('/api/x')
  } catch (err) {
    return err
  }
  throw new Error('no failure')
}

describe('the access code is masked where it stands as a whole token', () => {
  it.each([
    ['e', "The brain didn't answer in time", "The brain didn't answer in time"],
    ['e', 'code e was refused (e)', 'code ••• was refused (•••)'],
    ['sekret-code', 'bad token "sekret-code".', 'bad token "•••".'],
    ['ab', 'ab ab, xab abx ab_ a-ab ab', '••• •••, xab abx ab_ a-ab •••'],
    ['code', 'Bearer code\ntoken=code&next=1', 'Bearer •••\ntoken=•••&next=1'],
    ['a.b', 'a.b, axb', '•••, axb'],
    ['é', 'café é', 'café •••'],
    ['x', undefined, undefined],
  ])('%s in %j', (token, text, out) => {
    expect(redact(text, token)).toBe(out)
  })
})

describe('error mapping', () => {
  it.each([
    ['detail text', answer(400, { detail: 'Title too long' }), 400, 'Title too long'],
    [
      'detail list, an element without msg',
      answer(422, { detail: [{ msg: 'name is required' }, { loc: ['x'] }, { msg: 'age must be a number' }] }),
      422,
      'name is required; age must be a number',
    ],
    ['detail list with no messages', answer(422, { detail: [{}] }), 422, 'Request failed (422)'],
    ['404 without detail', answer(404, 'nope', 'text/plain'), 404, 'Not available on this brain'],
    ['405', answer(405, ''), 405, 'Request failed (405)'],
    ['502', answer(502, '<html>bad gateway</html>', 'text/html'), 502, "The brain didn't answer in time"],
    ['503', answer(503, {}), 503, "The brain didn't answer in time"],
    ['504', answer(504), 504, "The brain didn't answer in time"],
    ['500 with a detail that is not text', answer(500, { detail: { a: 1 } }), 500, 'Request failed (500)'],
    ['a detail echoing the code', answer(400, { detail: 'bad token sekret-code' }), 400, 'bad token •••'],
  ])('%s', async (_, res, status, message) => {
    const err = await failure(res)
    expect(err).toBeInstanceOf(ApiError)
    expect(err.name).toBe('ApiError')
    expect([err.status, err.message]).toEqual([status, message])
    expect(isMissing(err)).toBe(status === 404 || status === 405)
  })

  // A 404 naming what isn't there comes from an endpoint the brain has.
  it.each([
    [answer(404, { detail: 'Chat not found' }), 'Chat not found', false, true],
    [answer(404, { detail: 'Not Found' }), 'Not Found', true, false],
    [answer(404, { detail: '  ' }), 'Not available on this brain', true, false],
    [answer(404, '<html>Not Found</html>', 'text/html'), 'Not available on this brain', true, false],
    [answer(405, { detail: 'Method Not Allowed' }), 'Method Not Allowed', true, false],
  ])('%# a missing endpoint or a thing not there', async (res, message, missing, gone) => {
    const err = await failure(res)
    expect([err.message, isMissing(err), isGone(err)]).toEqual([message, missing, gone])
  })

  it('401 runs every auth-lost listener before it throws', async () => {
    const seen = []
    const offs = [onAuthLost((r) => seen.push(['a', r])), onAuthLost((r) => seen.push(['b', r]))]
    const err = await failure(answer(401, { detail: 'Wrong access code' }))
    offs.forEach((off) => off())
    expect([err.status, err.message]).toEqual([401, "That access code didn't work"])
    expect(seen).toEqual([['a', 'unauthorized'], ['b', 'unauthorized']])
  })

  it('a 401 for a code no longer in use is the asker\'s failure only', async () => {
    const seen = []
    const off = onAuthLost((r) => seen.push(r))
    let answerOld
    fetchMock.mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve)))
    const old = api('/api/x').catch((e) => e)
    setConnection({ base: 'http://brain', token: 'new-code' }) // signed in again meanwhile
    answerOld(answer(401, { detail: 'Wrong access code' }))
    const err = await old
    off()
    expect([err.status, err.message]).toEqual([401, "That access code didn't work"])
    expect(seen).toEqual([])
  })

  it('no answer becomes status 0; an abort passes unchanged', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    const err = await api('/api/x').catch((e) => e)
    expect([err.status, err.message]).toEqual([0, "Can't reach the brain. Check that it's running and your connection."])

    const abort = new DOMException('stopped', 'AbortError')
    fetchMock.mockRejectedValueOnce(abort)
    await expect(api('/api/x')).rejects.toBe(abort)
  })

  it('turns any thrown value into text', () => {
    expect([errorMessage(new Error('a')), errorMessage('b'), errorMessage({ message: 'c' }), errorMessage(7)]).toEqual([
      'a',
      'b',
      'c',
      '7',
    ])
  })
})

describe('requests', () => {
  it('sends the bearer header, and JSON with a body (POST by default)', async () => {
    fetchMock.mockResolvedValue(answer(200, { ok: 1 }))
    await rawRequest('/api/chats', { query: { q: 0 } })
    await rawRequest('/api/chats', { body: { title: 't' } })
    await rawRequest('/api/chats/1', { method: 'PATCH', body: { pinned: false } })
    const calls = fetchMock.mock.calls.map(([url, o]) => [url, o.method, o.headers, o.body])
    expect(calls).toEqual([
      ['http://brain/api/chats?q=0', 'GET', { Authorization: 'Bearer sekret-code' }, undefined],
      [
        'http://brain/api/chats',
        'POST',
        { Authorization: 'Bearer sekret-code', 'Content-Type': 'application/json' },
        '{"title":"t"}',
      ],
      [
        'http://brain/api/chats/1',
        'PATCH',
        { Authorization: 'Bearer sekret-code', 'Content-Type': 'application/json' },
        '{"pinned":false}',
      ],
    ])
  })

  it.each([
    ['204', new Response(null, { status: 204 }), undefined],
    ['JSON', answer(200, { a: [1] }, 'application/json; charset=utf-8'), { a: [1] }],
    ['text', answer(200, 'plain', 'text/plain'), 'plain'],
  ])('answers %s', async (_, res, value) => {
    fetchMock.mockResolvedValueOnce(res)
    expect(await api('/api/x')).toEqual(value)
  })

  it('reports JSON it cannot read as an ApiError', async () => {
    fetchMock.mockResolvedValueOnce(answer(200, '{broken'))
    await expect(api('/api/x')).rejects.toBeInstanceOf(ApiError)
  })
})

describe('the time limit', () => {
  // fetch as the browser does it: an abort of its signal ends the wait and the body.
  const hanging = (head) => (url, init) =>
    new Promise((resolve, reject) => {
      const aborted = () => new DOMException('Aborted', 'AbortError')
      init.signal.addEventListener('abort', () => reject(aborted()))
      if (!head) return
      const body = new ReadableStream({
        start(c) {
          c.enqueue(new TextEncoder().encode('data: {"type":"delta"}\n\n'))
          init.signal.addEventListener('abort', () => c.error(aborted()))
        },
      })
      resolve(new Response(body, { status: 200, headers: { 'Content-Type': head } }))
    })

  it('no answer, or an answer whose body never ends, fails as a lost connection once the limit passes', async () => {
    vi.useFakeTimers()
    try {
      for (const head of [null, 'application/json']) {
        fetchMock.mockImplementationOnce(hanging(head))
        const stuck = api('/api/x').catch((e) => e)
        await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1)
        fetchMock.mockResolvedValueOnce(answer(200, {}))
        expect(await api('/api/y')).toEqual({})
        await vi.advanceTimersByTimeAsync(1)
        const err = await stuck
        expect([err.status, err.message]).toEqual([0, CANT_REACH])
      }
    } finally {
      vi.useRealTimers()
    }
  })

  it("a stream's body may outlast the limit, and the caller's abort still ends it unchanged", async () => {
    vi.useFakeTimers()
    try {
      fetchMock.mockImplementationOnce(hanging('text/event-stream'))
      const ctl = new AbortController()
      const events = []
      const reading = stream('/api/s', (e) => events.push(e), { signal: ctl.signal }).catch((e) => e)
      await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS * 2)
      expect(events).toEqual([{ type: 'delta' }])
      ctl.abort()
      const err = await reading
      expect(err.name).toBe('AbortError')
    } finally {
      vi.useRealTimers()
    }
  })

  it('a stream whose connection breaks once its answer began is a lost connection marked cut', async () => {
    const body = new ReadableStream({
      start(c) {
        c.enqueue(new TextEncoder().encode('data: {"type":"delta"}\n\n'))
        c.error(new TypeError('network error'))
      },
    })
    fetchMock.mockResolvedValueOnce(new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } }))
    const err = await stream('/api/s', () => {}).catch((e) => e)
    expect([err.status, err.message, err.cut]).toEqual([0, CANT_REACH, true])
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    const before = await stream('/api/s', () => {}).catch((e) => e)
    expect([before.status, before.cut]).toEqual([0, undefined])
  })
})
