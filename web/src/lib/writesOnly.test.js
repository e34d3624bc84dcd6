// @vitest-environment node
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'

const SRC = fileURLToPath(new URL('..', import.meta.url))

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name)
    if (statSync(p).isDirectory()) return p === join(SRC, 'lib') ? [] : sources(p)
    return /\.(js|jsx)$/.test(name) && !/\.test\./.test(name) ? [p] : []
  })
}

// Outside the client library a view reads with api() and stream(), and writes only with
// write(): a request with a method or a body, a raw request or a fetch of its own would skip
// the ordering, the owner and the time limit.
it('no view writes to the brain but through the write module', () => {
  const found = []
  for (const file of sources(SRC)) {
    const text = readFileSync(file, 'utf8')
    for (const m of text.matchAll(/\b(?:api|stream)\(([^()]|\([^()]*\))*?\b(method|body)\s*[:,}]/g)) found.push(`${relative(SRC, file)}: ${m[0].slice(0, 60)}`)
    for (const m of text.matchAll(/\b(fetch|rawRequest)\(/g)) found.push(`${relative(SRC, file)}: ${m[0]}`)
  }
  expect(found).toEqual([])
})
