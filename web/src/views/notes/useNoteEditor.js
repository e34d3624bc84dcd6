import { useCallback, useEffect, useRef, useState } from 'react'
import { isMacPlatform } from '../../app/host.js'
import { api } from '../../lib/request.js'
import { errorToast } from '../../lib/toasts.js'
import { createSaver } from './saver.js'

const AUTOSAVE_MS = 900

// Edit mode, the editor's text and its save state for the note shown. No edit is lost:
// a pending autosave goes out to the note it belongs to when the note changes or the view
// closes, and "Saved" means the brain holds exactly the editor's text.
export function useNoteEditor(note, onSaved) {
  const [editing, setEditing] = useState(false)
  const [text, setText] = useState('')
  const [saveState, setSaveState] = useState('saved')
  const textRef = useRef('')
  const pathRef = useRef(null)
  const pending = useRef(null) // {path, text, timer}
  const onSavedRef = useRef(onSaved)
  onSavedRef.current = onSaved

  const [save] = useState(() =>
    createSaver(
      (path, body) => api('/api/notes/file', { method: 'PUT', body: { path, content: body } }),
      ({ path, text: saved, ok, error, more }) => {
        if (ok) onSavedRef.current(path, saved)
        else errorToast(error, "Couldn't save the note")
        if (path !== pathRef.current) return
        if (!ok) setSaveState('error')
        else if (!more) setSaveState(saved === textRef.current ? 'saved' : 'dirty')
      },
    ),
  )

  const saveNow = useCallback(
    (path, body) => {
      if (path === pathRef.current) setSaveState('saving')
      save(path, body)
    },
    [save],
  )

  // The waiting autosave, sent now (true) or dropped.
  const settle = useCallback(
    (send) => {
      const p = pending.current
      if (!p) return
      clearTimeout(p.timer)
      pending.current = null
      if (send) saveNow(p.path, p.text)
    },
    [saveNow],
  )

  // Another note shown, or the view closed: the waiting edit goes out to its own note.
  const path = note?.path ?? null
  useEffect(() => {
    pathRef.current = path
    return () => settle(true)
  }, [path, settle])
  // The target changed: edit mode ends, the waiting edit still goes out.
  const leave = useCallback(() => {
    settle(true)
    setEditing(false)
    setSaveState('saved')
  }, [settle])

  const change = (value) => {
    textRef.current = value
    setText(value)
    if (!note) return
    clearTimeout(pending.current?.timer)
    pending.current = null
    if (value === note.content) return
    setSaveState('dirty')
    const p = { path: note.path, text: value }
    p.timer = setTimeout(() => {
      if (pending.current === p) pending.current = null
      saveNow(p.path, p.text)
    }, AUTOSAVE_MS)
    pending.current = p
  }

  const start = () => {
    textRef.current = note.content
    setText(note.content)
    setSaveState('saved')
    setEditing(true)
  }

  const done = () => {
    settle(false)
    if (note && textRef.current !== note.content) saveNow(note.path, textRef.current)
    setEditing(false)
  }

  // Command-S (Control-S off the Mac) saves at once, changed or not.
  useEffect(() => {
    if (!editing || !note) return undefined
    const onKey = (e) => {
      const mod = isMacPlatform() ? e.metaKey : e.ctrlKey
      if (!mod || e.key.toLowerCase() !== 's' || e.altKey || e.shiftKey) return
      e.preventDefault()
      settle(false)
      saveNow(note.path, textRef.current)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [editing, note, settle, saveNow])

  return { editing, text, saveState, change, start, done, leave }
}
