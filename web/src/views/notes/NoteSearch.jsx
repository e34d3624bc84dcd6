import { useEffect, useRef, useState } from 'react'
import { api } from '../../lib/request.js'
import { useDebouncedValue } from '../../lib/timing.js'
import { SearchBox } from '../../ui/controls.jsx'

const MAX_HITS = 12

const asHits = (list) => (list ?? []).slice(0, MAX_HITS)

// The vault search (in the header, or with `full` across the page); picking a hit calls onPick(path).
export function NoteSearch({ onPick, autoFocus, full = false }) {
  const [text, setText] = useState('')
  const [open, setOpen] = useState(false)
  const [hits, setHits] = useState(null) // null: no answer for the query yet
  const [active, setActive] = useState(0)
  const query = useDebouncedValue(text.trim(), 200)
  const root = useRef(null)
  const box = useRef(null)

  useEffect(() => {
    if (autoFocus) box.current?.focus()
  }, [autoFocus])

  useEffect(() => {
    setHits(null)
    setActive(0)
    if (!query) return undefined
    let live = true // an answer for an older query is dropped
    api('/api/notes/search', { query: { q: query } }).then(
      (list) => live && setHits(asHits(list)),
      () => live && setHits([]),
    )
    return () => {
      live = false
    }
  }, [query])

  useEffect(() => {
    if (!open) return undefined
    const onDown = (e) => {
      if (!root.current?.contains(e.target)) setOpen(false)
    }
    document.addEventListener('pointerdown', onDown)
    return () => document.removeEventListener('pointerdown', onDown)
  }, [open])

  const pick = (hit) => {
    setOpen(false)
    setText('')
    onPick(hit.path)
  }

  const onKeyDown = (e) => {
    if (!hits?.length) return
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault()
      setOpen(true)
      setActive((i) => (i + (e.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length)
    } else if (e.key === 'Enter') {
      e.preventDefault()
      pick(hits[active] ?? hits[0])
    } else if (e.key === 'Escape') {
      e.preventDefault()
      e.stopPropagation()
      setOpen(false)
    }
  }

  const showList = open && query && hits !== null
  return (
    <div ref={root} className="relative" onFocus={() => setOpen(true)} onKeyDownCapture={onKeyDown}>
      <SearchBox
        ref={box}
        value={text}
        onChange={(v) => {
          setText(v)
          setOpen(true)
        }}
        placeholder="Search notes"
        label="Search notes"
        className={full ? 'w-full' : 'w-40 wide:w-56'}
      />
      {showList && (
        <div className={`absolute right-0 z-40 mt-1 rounded-card border border-hairline bg-raised py-1 shadow-lg ${full ? 'left-0' : 'w-80'}`}>
          {hits.length === 0 ? (
            <p className="px-3 py-2 text-ui text-muted">{`No notes match “${text}”.`}</p>
          ) : (
            <ul role="listbox" aria-label="Matching notes">
              {hits.map((h, i) => (
                <li
                  key={h.path}
                  role="option"
                  aria-selected={i === active}
                  onPointerMove={() => setActive(i)}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => pick(h)}
                  className={`cursor-pointer px-3 py-1.5 ${i === active ? 'bg-hover' : ''}`}
                >
                  <div className="truncate text-ui font-medium">{h.name || h.path}</div>
                  <div className="truncate font-mono text-meta text-faint">{h.path}</div>
                  {h.snippet && <div className="line-clamp-2 text-meta text-muted">{String(h.snippet)}</div>}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  )
}
