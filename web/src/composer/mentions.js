// "@" mentions in the composer: notes, today's note and web pages.

const MENTION = /(^|\s)@([\w:]*"?[^"\s]*)$/

export const FIXED = [
  { insert: '@note:', hint: 'Point Qev at one of your notes', partial: true },
  { insert: '@today', hint: "Today's note", partial: false },
  { insert: '@url:', hint: 'A web page for Qev to read', partial: true },
]

// The mention being typed before the caret: {word, start} (start: the "@"), or null.
export function findMention(text, caret = text.length) {
  const m = MENTION.exec(text.slice(0, caret))
  if (!m) return null
  return { word: m[2], start: m.index + m[1].length }
}

// What the mention asks for: {notes: query} for a note search, else the fixed entries.
export function mentionQuery(word) {
  if (word.startsWith('note:')) {
    const rest = word.slice(5).replace(/^"/, '')
    return rest ? { notes: rest } : { entries: [] }
  }
  if (word.startsWith('url:')) return { entries: [] }
  return { entries: FIXED.filter((e) => e.insert.slice(1).startsWith(word)) }
}

export const noteEntry = (hit) => ({ insert: `@note:"${hit.name}" `, hint: hit.path, partial: false })

// The text with the mention replaced by the entry, and where the caret goes.
export function applyMention(text, caret, mention, entry) {
  const blank = entry.partial || entry.insert.endsWith(' ') ? '' : ' '
  const inserted = entry.insert + blank
  const before = text.slice(0, mention.start)
  return { text: before + inserted + text.slice(caret), caret: before.length + inserted.length }
}
