import { afterEach, describe, expect, it } from 'vitest'
import { setConnection } from './connection.js'
import { apiPath, requestUrl, socketUrl, tokenUrl, withQuery } from './urls.js'

afterEach(() => setConnection({}))

describe('query building', () => {
  it.each([
    [{ a: 0, b: false }, '/x?a=0&b=false'],
    [{ a: null, b: undefined, c: '' }, '/x'],
    [{ q: 'a b&c=d', n: 3 }, '/x?q=a%20b%26c%3Dd&n=3'],
    [{}, '/x'],
    [undefined, '/x'],
  ])('%j', (query, url) => {
    expect(withQuery('/x', query)).toBe(url)
  })

  it('appends with "&" when the path already has a query', () => {
    expect(withQuery('/x?tab=1', { q: 'y' })).toBe('/x?tab=1&q=y')
  })
})

describe('paths', () => {
  it('encodes each value as one segment', () => {
    expect(apiPath`/api/chats/${'a/b?c#d'}/export`).toBe('/api/chats/a%2Fb%3Fc%23d/export')
    expect(apiPath`/api/notes/${'ünï code'}`).toBe('/api/notes/%C3%BCn%C3%AF%20code')
  })

  it.each(['.', '..', ''])('refuses %j as a segment', (id) => {
    expect(() => apiPath`/api/chats/${id}`).toThrow(TypeError)
  })

  it.each(['/api/chats/../status', '/api/./x', '/api/%2e%2E/x', '/api/.%2e'])('never sends the dot segments of %s', (path) => {
    expect(() => requestUrl(path)).toThrow(TypeError)
  })

  it('lets dots inside a name through', () => {
    expect(requestUrl('/api/notes/a..b/.hidden')).toBe('/api/notes/a..b/.hidden')
  })
})

describe('addresses', () => {
  it('prefixes the base and adds the token where headers cannot go', () => {
    setConnection({ base: 'https://brain.example', token: 'c0de&x' })
    expect(requestUrl('/api/chats', { q: 'x' })).toBe('https://brain.example/api/chats?q=x')
    expect(tokenUrl('/api/shot', { w: 0 })).toBe('https://brain.example/api/shot?w=0&token=c0de%26x')
    expect(socketUrl('/api/events', { client: 'web' })).toBe('wss://brain.example/api/events?client=web&token=c0de%26x')
  })

  it('uses the page origin for sockets in a browser', () => {
    setConnection({ base: '', token: 't' })
    expect(socketUrl('/api/events')).toBe(`ws://${window.location.host}/api/events?token=t`)
  })
})
