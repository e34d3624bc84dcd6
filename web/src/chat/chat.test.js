import { describe, expect, it } from 'vitest'
import { applyEvents, createEventQueue, endStreaming, finalMessage, newAnswer, withFreshAnswer } from './streamEvents.js'
import { toolLabel, toolSummary } from './toolRows.js'

const user = { role: 'user', text: 'hi' }
const streaming = () => [user, { ...newAnswer(), at: 1 }]

describe('stream events on the answer being written', () => {
  it('builds text and tool parts in order', () => {
    const out = applyEvents(streaming(), [
      { type: 'delta', text: 'Look' },
      { type: 'delta', text: 'ing.' },
      { type: 'tool_start', id: 't1', name: 'web_search' },
      { type: 'tool_start', id: 't2', name: 'fetch', input: { url: 'u' } },
      { type: 'tool_end', id: 't1', ok: true, preview: '3 hits' },
      { type: 'tool_end', id: 't2', ok: false, preview: 'timeout' },
      { type: 'tool_end', id: 'nope', ok: true },
      { type: 'delta', text: 'Done' },
    ])
    expect(out[0]).toBe(user)
    expect(out[1].parts).toEqual([
      { type: 'text', text: 'Looking.' },
      { type: 'tool', id: 't1', name: 'web_search', input: {}, status: 'ok', preview: '3 hits' },
      { type: 'tool', id: 't2', name: 'fetch', input: { url: 'u' }, status: 'error', preview: 'timeout' },
      { type: 'text', text: 'Done' },
    ])
    expect(out[1].streaming).toBe(true)
  })

  it.each([
    [{ type: 'error', detail: 'Overloaded', error: 'x' }, 'Overloaded'],
    [{ type: 'error', error: 'Bad gateway' }, 'Bad gateway'],
    [{ type: 'error' }, 'Something went wrong'],
  ])('an error %j ends it with %j and keeps what was written', (event, text) => {
    const out = applyEvents(streaming(), [{ type: 'delta', text: 'Half' }, event, { type: 'delta', text: ' more' }])
    expect(out[1]).toMatchObject({ streaming: false, error: text, parts: [{ type: 'text', text: 'Half' }] })
  })

  it('a done in the same frame as queued deltas leaves exactly the brain message', () => {
    let messages = streaming()
    const frames = []
    const queue = createEventQueue((batch) => (messages = applyEvents(messages, batch)), {
      frame: (fn) => frames.push(fn),
      cancel: () => {},
    })
    queue.push({ type: 'delta', text: 'Hel' })
    queue.push({ type: 'delta', text: 'lo' })
    expect(messages[1].parts).toEqual([]) // waiting for the frame
    const final = { role: 'assistant', parts: [{ type: 'text', text: 'Hello there.' }], seconds: 2.5, model: 'm' }
    queue.push({ type: 'done', message: final })
    queue.push({ type: 'delta', text: ' late' })
    frames.forEach((fn) => fn())
    expect(messages).toHaveLength(2)
    // Read as every answer is: an error it did not carry reads as none.
    expect(messages[1]).toEqual({ ...final, error: '', streaming: false })
  })

  it('a done with only a text, or with broken parts, still reads', () => {
    const [, a] = applyEvents(streaming(), [{ type: 'done', message: { text: 'Plain' } }])
    expect(a.parts).toEqual([{ type: 'text', text: 'Plain' }])
    const [, b] = applyEvents(streaming(), [{ type: 'done', message: { parts: [null, { type: 'text', text: 3 }, { type: 'text', text: 'ok' }] } }])
    expect(b.parts).toEqual([{ type: 'text', text: 'ok' }])
  })

  it('touches nothing when the last answer is finished, and keeps earlier messages as they were', () => {
    const done = [user, { role: 'assistant', parts: [], streaming: false }]
    expect(applyEvents(done, [{ type: 'delta', text: 'x' }])).toBe(done)
    const list = [user, { role: 'assistant', parts: [{ type: 'text', text: 'old' }] }, user, newAnswer()]
    const out = applyEvents(list, [{ type: 'delta', text: 'new' }])
    expect(out.slice(0, 3).every((m, i) => m === list[i])).toBe(true)
  })

  it('attaching replaces a streaming answer with an empty one; ending keeps what came', () => {
    const half = applyEvents(streaming(), [{ type: 'delta', text: 'Half' }])
    const fresh = withFreshAnswer(half)
    expect(fresh).toHaveLength(2)
    expect(fresh[1]).toMatchObject({ parts: [], streaming: true })
    expect(withFreshAnswer([user])).toHaveLength(2)
    // The answer a cut-short stream left is replaced by the one that goes on with it, but
    // a finished answer stays when nothing continues it.
    const cut = endStreaming(half)
    expect(withFreshAnswer(cut, true).map((m) => m.parts)).toEqual([undefined, []])
    expect(withFreshAnswer(cut)).toHaveLength(3)
    expect(endStreaming(half)[1]).toMatchObject({ streaming: false, parts: [{ type: 'text', text: 'Half' }] })
  })
})

describe('parts from the brain', () => {
  it('are checked where they enter: texts as text, a result that is not text as JSON text, the rest left out', () => {
    const m = finalMessage({
      parts: [
        { type: 'tool', id: { x: 1 }, name: 5, input: null, status: 'weird', preview: { hits: 3 } },
        { type: 'tool', id: 7, name: 'fetch', status: 'error', preview: ['a'] },
        { type: 'text', text: ['no'] },
        { type: 'image', url: 'x' },
        'loose',
        { type: 'text', text: 'ok' },
      ],
    })
    expect(m.parts).toEqual([
      { type: 'tool', id: undefined, name: '', input: {}, status: 'ok', preview: '{\n  "hits": 3\n}' },
      { type: 'tool', id: 7, name: 'fetch', input: {}, status: 'error', preview: '[\n  "a"\n]' },
      { type: 'text', text: 'ok' },
    ])
    const ended = applyEvents(streaming(), [
      { type: 'tool_start', id: 't', name: { n: 1 } },
      { type: 'tool_end', id: 't', preview: 12 },
    ])
    expect(ended[1].parts).toEqual([{ type: 'tool', id: 't', name: '', input: {}, status: 'ok', preview: '12' }])
  })
})

describe('tool rows', () => {
  it.each([
    ['gmail__COMPOSIO_SEND_EMAIL', 'Send email'],
    ['mcp_readFile', 'Read file'],
    ['web-search', 'Web search'],
    ['COMPOSIO_SEARCH_TOOLS', 'Search tools'],
  ])('%s reads %j', (name, label) => {
    expect(toolLabel(name)).toBe(label)
  })

  it.each([
    [{ url: 'https://a', query: '' , q: 'cats' }, 'cats'],
    [{ other: 'first text', n: 3 }, 'first text'],
    [{ n: 3 }, ''],
    [{ text: 'x'.repeat(100) }, `${'x'.repeat(69)}…`],
    ['not an object', ''],
  ])('input %j sums up as %j', (input, text) => {
    expect(toolSummary(input)).toBe(text)
  })
})
