#!/usr/bin/env node
// Reports the size of the built front end: every file, and the initial load (the entry
// page's module, its styles and what it preloads), raw and Brotli-compressed. It only
// reports; the budget is printed beside the figures and never fails the build.
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs'
import { join, relative, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'

const here = dirname(fileURLToPath(import.meta.url))
const dist = resolve(process.argv[2] ?? process.env.DIST_APP ?? join(here, '../../dist-app'))
const BUDGET = { total: 330 * 1024, initial: 185 * 1024 }

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name)
    return statSync(p).isDirectory() ? files(p) : [p]
  })
}

const brotli = (buf) =>
  brotliCompressSync(buf, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: buf.length },
  }).length

const kb = (n) => `${(n / 1024).toFixed(1)} KB`

if (!existsSync(join(dist, 'index.html'))) {
  console.log(`web-size: no built front end in ${dist}`)
  process.exit(0)
}

const sizes = new Map()
for (const f of files(dist)) {
  const buf = readFileSync(f)
  sizes.set(relative(dist, f), { raw: buf.length, br: brotli(buf) })
}

// The entry page's own references: module scripts, style sheets and module preloads.
const html = readFileSync(join(dist, 'index.html'), 'utf8')
const initial = new Set(['index.html'])
const refs = /<(?:script|link)\b[^>]*?(?:src|href)="([^"]+)"[^>]*>/g
for (const m of html.matchAll(refs)) {
  const tag = m[0]
  const isEntry = /^<script/.test(tag) || /rel="(?:stylesheet|modulepreload)"/.test(tag)
  if (!isEntry) continue
  const path = relative(dist, resolve(dist, m[1].replace(/^\.\//, '')))
  if (sizes.has(path)) initial.add(path)
}

const sum = (names, key) => [...names].reduce((n, name) => n + sizes.get(name)[key], 0)
const total = { raw: sum(sizes.keys(), 'raw'), br: sum(sizes.keys(), 'br') }
const first = { raw: sum(initial, 'raw'), br: sum(initial, 'br') }

console.log('web-size: dist-app')
for (const name of [...sizes.keys()].sort()) {
  const s = sizes.get(name)
  console.log(`  ${initial.has(name) ? '*' : ' '} ${name.padEnd(48)} ${kb(s.raw).padStart(10)} ${kb(s.br).padStart(10)} br`)
}
console.log(`  total:        ${kb(total.raw)} raw, ${kb(total.br)} Brotli (budget ${kb(BUDGET.total)})${total.br > BUDGET.total ? '  OVER BUDGET' : ''}`)
console.log(`  initial load (*): ${kb(first.raw)} raw, ${kb(first.br)} Brotli (budget ${kb(BUDGET.initial)})${first.br > BUDGET.initial ? '  OVER BUDGET' : ''}`)
const heavy = [...initial].filter((n) => /xterm|markdown|micromark|remark/i.test(n))
console.log(`  terminal emulator or Markdown library in the initial load: ${heavy.length ? heavy.join(', ') : 'no'}`)
