import { describe, expect, it } from 'vitest'
import { readEvents } from './stream.js'

// A body delivering exactly these chunks (text or bytes).
function body(chunks) {
  const enc = new TextEncoder()
  return new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(typeof chunk === 'string' ? enc.encode(chunk) : chunk)
      c.close()
    },
  })
}

async function read(chunks) {
  const out = []
  await readEvents(body(chunks), (e) => out.push(e))
  return out
}

const euro = new TextEncoder().encode('data: {"t":"€ and 😀"}\n\n')

describe('stream reader', () => {
  it.each([
    ['LF blocks', ['data: {"a":1}\n\ndata: {"a":2}\n\n'], [{ a: 1 }, { a: 2 }]],
    ['CRLF blocks', ['data: {"a":1}\r\n\r\ndata: {"a":2}\r\n\r\n'], [{ a: 1 }, { a: 2 }]],
    ['mixed line ends', ['data: {"a":1}\r\n\ndata: {"a":2}\n\r\n'], [{ a: 1 }, { a: 2 }]],
    ['a CRLF blank line split across chunks', ['data: {"a":1}\r\n\r', '\ndata: {"a":2}\r\n', '\r\n'], [{ a: 1 }, { a: 2 }]],
    ['two data lines holding one object', ['data: {"text":\ndata: "hi"}\n\n'], [{ text: 'hi' }]],
    ['"data:" without a space, other fields ignored', ['event: x\nid: 3\ndata:{"a":1}\n: comment\n\n'], [{ a: 1 }]],
    ['a block with no data line', ['event: ping\n\n', 'data: {"a":1}\n\n'], [{ a: 1 }]],
    ['broken JSON dropped silently', ['data: {oops\n\ndata: {"a":1}\n\n'], [{ a: 1 }]],
    ['values that are not objects dropped', ['data: 3\n\ndata: [1]\n\ndata: null\n\n'], []],
    ['a trailing block without its blank line', ['data: {"a":1}\n\ndata: {"a":2}'], [{ a: 1 }, { a: 2 }]],
    ['a trailing blank remainder', ['data: {"a":1}\n\n\n'], [{ a: 1 }]],
    ['one byte at a time', Array.from(euro, (b) => Uint8Array.of(b)), [{ t: '€ and 😀' }]],
    ['a character split at the very end', [euro.slice(0, 14), euro.slice(14, -2)], [{ t: '€ and 😀' }]],
  ])('%s', async (_, chunks, events) => {
    expect(await read(chunks)).toEqual(events)
  })

  it('ends with the abort error when the signal fires', async () => {
    const abort = new AbortController()
    let controller
    const slow = new ReadableStream({
      start(c) {
        controller = c
        c.enqueue(new TextEncoder().encode('data: {"a":1}\n\n'))
      },
    })
    const seen = []
    const reading = readEvents(slow, (e) => {
      seen.push(e)
      abort.abort()
    }, abort.signal)
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' })
    expect(seen).toEqual([{ a: 1 }])
    expect(() => controller.enqueue(new Uint8Array(1))).toThrow() // the body was cancelled
  })
})
