import { describe, expect, test } from 'vitest'
import { buildTree, dailyNoteText, frontMatter, longDate, moveTarget, newNotePath, notesAddress, pathFromAddress } from './notePaths.js'

describe('addresses', () => {
  test.each([
    ['Home.md', '/notes/Home.md'],
    ['Projects/Supplier pricing.md', '/notes/Projects/Supplier%20pricing.md'],
    ['a#b/c?d%.md', '/notes/a%23b/c%3Fd%25.md'],
  ])('%s ⇄ %s', (path, address) => {
    expect(notesAddress(path)).toBe(address)
    expect(pathFromAddress(address)).toBe(path)
  })

  test.each([
    ['/notes', ''],
    ['/notes/', ''],
    ['/notes//Projects///x.md', 'Projects/x.md'],
    ['/notes/bad%E0%A4', 'bad%E0%A4'],
  ])('%s reads as %j', (address, path) => expect(pathFromAddress(address)).toBe(path))
})

test('tree: nested by path whatever the order given, folders first, names in order, orphans at the top', () => {
  const tree = buildTree([
    { path: 'B/z.md', name: 'z', kind: 'note' },
    { path: 'b.md', name: 'b', kind: 'note' },
    { path: 'B', name: 'B', kind: 'folder' },
    { path: 'B/A', name: 'A', kind: 'folder' },
    { path: 'a.md', name: 'a', kind: 'note' },
    { path: 'Gone/x.md', name: 'x', kind: 'note' },
    { path: 7, name: 'junk', kind: 'note' },
  ])
  const show = (nodes) => nodes.map((n) => (n.children.length ? [n.path, show(n.children)] : n.path))
  expect(show(tree)).toEqual([['B', ['B/A', 'B/z.md']], 'a.md', 'b.md', 'Gone/x.md'])
})

describe('front matter', () => {
  test.each([
    ['---\ndate: 2026-06-10\ntags: [a, b]\n---\n# Hi\n', [['date', '2026-06-10'], ['tags', 'a, b']], '# Hi\n'],
    ['---\nnot a pair\nk_1-x:v\n---', [['k_1-x', 'v']], ''],
    ['---\r\nk: v\r\n---\r\nbody', [['k', 'v']], 'body'],
    ['# No block\n---\nk: v\n---\n', [], '# No block\n---\nk: v\n---\n'],
    ['---\nk: v\nno end', [], '---\nk: v\nno end'],
  ])('%j', (content, pairs, body) => expect(frontMatter(content)).toEqual({ pairs, body }))
})

test.each([
  [new Date(2026, 5, 10, 0, 5), 'Wednesday 10 June 2026'],
  [new Date(2027, 0, 3, 23, 59), 'Sunday 3 January 2027'],
])('long date of %s', (d, text) => expect(longDate(d)).toBe(text))

test('the daily note starts with its date and the long-date heading', () => {
  expect(dailyNoteText(new Date(2026, 5, 1))).toBe('---\ndate: 2026-06-01\n---\n# Monday 1 June 2026\n\n')
})

test.each([
  ['/Projects/', 'Plan.MD', { path: 'Projects/Plan.md', name: 'Plan' }],
  ['', ' Home ', { path: 'Home.md', name: 'Home' }],
  ['a/b', 'c', { path: 'a/b/c.md', name: 'c' }],
  ['x', '  ', { error: 'Give the note a name.' }],
  ['x', '.md', { error: 'Give the note a name.' }],
])('new note in %j named %j', (folder, name, out) => expect(newNotePath(folder, name)).toEqual(out))

test.each([
  ['   ', null],
  ['///', null],
  ['/a/b', null],
  ['/a/c', 'a/c.md'],
  ['a/b.md', null],
  ['a/b.MD', 'a/b.MD'],
  [' New ', 'New.md'],
])('move a/b.md to %j', (text, to) => expect(moveTarget('a/b.md', text)).toBe(to))
