// Link reference definitions ("[1]: https://…") and footnotes ("[^n]: …") may stand in any
// block, yet the text is parsed block by block: their lines are gathered once here so that
// every block can be parsed with them, and the notes shown once, after the last block.
const FENCE = /^ {0,3}(`{3,}|~{3,})/
const REFERENCE = /^ {0,3}\[(?!\^)(?:[^\]\\]|\\.)+\]:\s*\S/
const NOTE = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]?(.*)$/
const CALL = /\[\^([^\]\s]+)\](?!:)/g

// {definitions: text to parse with each block, notes: [{label, text}] in the order of their
// first call; notes never called are left out, as a single parse would.
export function collectDefinitions(text) {
  const lines = String(text ?? '').split('\n')
  const references = []
  const bodies = new Map()
  const calls = []
  let fence = null
  let note = null // the note whose indented lines follow
  for (const line of lines) {
    if (fence) {
      const m = FENCE.exec(line)
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && line.trim() === m[1]) fence = null
      continue
    }
    const open = FENCE.exec(line)
    if (open) {
      fence = open[1]
      note = null
      continue
    }
    if (note && (line.trim() === '' || /^ {2,}|^\t/.test(line))) {
      note.lines.push(line)
      continue
    }
    note = null
    const n = NOTE.exec(line)
    if (n) {
      const key = n[1].toLowerCase()
      if (!bodies.has(key)) {
        note = { label: n[1], lines: [n[2]] }
        bodies.set(key, note)
      }
      continue
    }
    if (REFERENCE.test(line)) references.push(line.trim())
    for (const c of line.matchAll(CALL)) calls.push(c[1].toLowerCase())
  }
  const notes = [...new Set(calls)]
    .filter((key) => bodies.has(key))
    .map((key) => {
      const { label, lines: body } = bodies.get(key)
      return { label, text: body.map((l) => l.replace(/^( {1,4}|\t)/, '')).join('\n').trim() }
    })
  const noteLines = notes.map((n) => `[^${n.label}]: ${n.text.replaceAll('\n', '\n    ')}`)
  return { definitions: [...references, ...noteLines].join('\n'), notes }
}

// The id the parser gives a note's label, so that calls in any block reach the one list.
export const noteId = (label) => encodeURIComponent(String(label).toLowerCase())
