import { describe, expect, it } from 'vitest'
import { keepsImage, planFiles, scaledSize, TEXTS } from './attachments.js'
import { applyMention, findMention, mentionQuery } from './mentions.js'

const file = (name, type = '', size = 10) => ({ name, type, size })
const images = (n) => Array.from({ length: n }, (_, i) => file(`p${i}.png`, 'image/png'))

describe('attachment rules', () => {
  it('seven images at once: six taken, nothing said; with six attached the next is refused', () => {
    const plan = planFiles(images(7))
    expect(plan.images).toHaveLength(6)
    expect(plan.messages).toEqual([])
    expect(planFiles(images(1), { images: 6 })).toMatchObject({ images: [], messages: [TEXTS.imagesFull] })
    expect(planFiles(images(3), { images: 4 }).images).toHaveLength(2)
  })

  it('documents by extension, with every one over the limit left out and the first named', () => {
    const plan = planFiles([
      file('Report.PDF', '', 100),
      file('big.xlsx', '', 25_000_001),
      file('huge.csv', 'text/csv', 30_000_000),
      file('notes.md', '', 25_000_000),
      file('tool.exe', 'application/x-msdownload'),
    ])
    expect(plan.documents.map((f) => f.name)).toEqual(['Report.PDF', 'notes.md'])
    expect(plan.messages).toEqual(['big.xlsx is too large (25 MB at most)'])
    expect(planFiles(Array.from({ length: 8 }, (_, i) => file(`${i}.txt`)), { documents: 3 }).documents).toHaveLength(3)
  })

  it.each([
    ['nothing usable', [file('a.exe'), file('b.zip')], false, TEXTS.unusable],
    ['a device chosen', [file('a.png', 'image/png')], true, TEXTS.device],
  ])('refuses %s', (_, files, device, error) => {
    expect(planFiles(files, { device })).toEqual({ error })
  })

  it.each([
    ['a 1568 × 900 PNG just under the byte limit', { type: 'image/png', size: 3_499_999, width: 1568, height: 900 }, true],
    ['the same at the byte limit', { type: 'image/png', size: 3_500_000, width: 1568, height: 900 }, false],
    ['one pixel too tall', { type: 'image/jpeg', size: 1000, width: 800, height: 1569 }, false],
    ['a small BMP', { type: 'image/bmp', size: 1000, width: 10, height: 10 }, false],
    ['a small WebP', { type: 'image/webp', size: 1000, width: 10, height: 10 }, true],
  ])('%s: sent as it is %s', (_, img, kept) => {
    expect(keepsImage(img)).toBe(kept)
  })

  it('scales the longer side to 1568 px, sides rounded; never enlarges', () => {
    expect(scaledSize(3000, 2000)).toEqual({ width: 1568, height: 1045 })
    expect(scaledSize(1000, 4000)).toEqual({ width: 392, height: 1568 })
    expect(scaledSize(500, 400)).toEqual({ width: 500, height: 400 })
  })
})

describe('mentions', () => {
  it.each([
    ['@', ''],
    ['ask @no', 'no'],
    ['see @note:"Garden', 'note:"Garden'],
    ['see @note:"Garden pl', null],
    ['mail@example', null],
    ['@today done', null],
    ['line\n@url:', 'url:'],
  ])('%j before the caret mentions %j', (text, word) => {
    expect(findMention(text)?.word ?? null).toBe(word)
  })

  it('offers the fixed entries by prefix, searches notes only with a name begun, nothing for web pages', () => {
    expect(mentionQuery('').entries.map((e) => e.insert)).toEqual(['@note:', '@today', '@url:'])
    expect(mentionQuery('t').entries.map((e) => e.insert)).toEqual(['@today'])
    expect(mentionQuery('x').entries).toEqual([])
    expect(mentionQuery('note:')).toEqual({ entries: [] })
    expect(mentionQuery('note:"Gar')).toEqual({ notes: 'Gar' })
    expect(mentionQuery('url:http')).toEqual({ entries: [] })
  })

  it('choosing replaces the mention, adds a blank unless partial or already there, and puts the caret after it', () => {
    const text = 'read @to and more'
    const m = findMention(text, 8)
    expect(applyMention(text, 8, m, { insert: '@today', partial: false })).toEqual({ text: 'read @today  and more', caret: 12 })
    expect(applyMention('@n', 2, findMention('@n'), { insert: '@note:', partial: true })).toEqual({ text: '@note:', caret: 6 })
    const note = { insert: '@note:"Garden" ', partial: false }
    expect(applyMention('@note:"Gar', 10, findMention('@note:"Gar'), note)).toEqual({ text: '@note:"Garden" ', caret: 15 })
  })
})
