// The note vault: its index, one note, search hits and resolved names.
import { edited, line, lines, list, para, record, time, word } from './fields.js'

const linked = record('link', { path: line, name: line, snippet: para }, 'path')

export const vault = record('vault', {
  tree: list(record('entry', { path: line, name: line, kind: word }, 'path'), 'path'),
  today: line,
  root: line,
})

export const note = record('note', { path: line, name: line, content: edited, links: lines, backlinks: list(linked, 'path'), modified: time })

export const hits = list(linked, 'path')

export const resolved = record('resolved', { path: line })
