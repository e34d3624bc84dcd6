import { useEffect, useRef, useState } from 'react'
import { api } from '../lib/request.js'
import { isObject } from '../lib/values.js'
import { findMention, mentionQuery, noteEntry } from './mentions.js'

const NOTE_DELAY = 160
const NOTE_HITS = 6

// The mention list of the composer: what the text before the caret asks for, the note
// search behind "@note:", and the highlighted entry.
export function useMentions() {
  const [mention, setMention] = useState(null) // {word, start}
  const [entries, setEntries] = useState([])
  const [active, setActive] = useState(0)
  const search = useRef(0)

  const update = (text, caret) => {
    const found = findMention(text, caret)
    setMention(found)
    setActive(0)
    if (!found) {
      search.current += 1
      setEntries([])
      return
    }
    const q = mentionQuery(found.word)
    search.current += 1
    if (!('notes' in q)) {
      setEntries(q.entries)
      return
    }
    const n = search.current
    setEntries([])
    setTimeout(() => {
      if (n !== search.current) return
      api('/api/notes/search', { query: { q: q.notes } }).then(
        (hits) => {
          if (n !== search.current) return
          const list = Array.isArray(hits) ? hits.filter((h) => isObject(h) && typeof h.name === 'string') : []
          setEntries(list.slice(0, NOTE_HITS).map(noteEntry))
        },
        () => n === search.current && setEntries([]),
      )
    }, NOTE_DELAY)
  }

  const close = () => {
    search.current += 1
    setMention(null)
    setEntries([])
  }

  useEffect(() => () => {
    search.current += 1
  }, [])

  const open = !!mention && entries.length > 0
  return { mention, entries, active, setActive, open, update, close }
}
