import { useCallback, useEffect, useReducer, useRef, useState } from 'react'
import { isMacPlatform } from '../../app/host.js'
import { errorToast } from '../../lib/toasts.js'
import { noteKey, write, writing } from '../../lib/writes.js'

const AUTOSAVE_MS = 900

// A note's saves go out one at a time, the latest text last; its move and delete queue
// behind them. Not owned by the view: what was typed still lands after it closes.
const putNote = (path, content) => write({ key: noteKey(path), last: true, method: 'PUT', path: '/api/notes/file', body: { path, content } })

// Edit mode, the editor's text and its save state. The editor is tied to the note it was
// opened on, and every save goes to that note. What was typed is the truth until the brain
// has confirmed exactly that text: a draft outlives a failed or slow save (and the editor),
// a failed one goes out again on Done, Command-S or leaving, and "Saved" means the brain
// holds exactly the editor's text.
export function useNoteEditor(note, onSaved) {
  const [editPath, setEditPath] = useState(null)
  const [text, setText] = useState('')
  const [saveState, setSaveState] = useState('saved')
  const [, redraw] = useReducer((n) => n + 1, 0)
  const editRef = useRef(null) // the path being edited
  const textRef = useRef('')
  const drafts = useRef(new Map()) // path → {text, sent, failed}: not yet confirmed
  const held = useRef(new Map()) // path → the text the brain last confirmed
  const timer = useRef(null) // {path, id}: the waiting autosave
  const noteRef = useRef(note)
  noteRef.current = note
  const onSavedRef = useRef(onSaved)
  onSavedRef.current = onSaved
  const onResult = useRef(null)

  const saving = (path) => writing(noteKey(path))

  const stateOf = (path) => {
    if (saving(path)) return 'saving'
    const d = drafts.current.get(path)
    if (!d) return 'saved'
    return d.failed && timer.current?.path !== path ? 'error' : 'dirty'
  }

  const open = (n) => {
    const d = drafts.current.get(n.path)
    if (!d && !saving(n.path)) held.current.set(n.path, n.content)
    const value = d ? d.text : n.content
    editRef.current = n.path
    textRef.current = value
    setText(value)
    setEditPath(n.path)
    setSaveState(stateOf(n.path))
  }

  // `more`: another write of that note runs now.
  onResult.current = ({ path, text: sent, ok, error }) => {
    const more = saving(path)
    if (ok) {
      held.current.set(path, sent)
      onSavedRef.current(path, sent)
    } else errorToast(error, "Couldn't save the note")
    const d = drafts.current.get(path)
    if (!more && d) {
      if (ok && d.text === sent) drafts.current.delete(path)
      else if (!ok && d.sent) Object.assign(d, { sent: false, failed: true })
    }
    if (path === editRef.current) setSaveState(more ? 'saving' : stateOf(path))
    // Done pressed on a save that then failed: back to the editor with the text.
    else if (!ok && !more && d && editRef.current === null && noteRef.current?.path === path) open(noteRef.current)
    redraw()
  }

  const send = (path) => {
    const d = drafts.current.get(path)
    if (!d) return
    Object.assign(d, { sent: true, failed: false })
    if (path === editRef.current) setSaveState('saving')
    const sent = d.text
    putNote(path, sent).then(
      () => onResult.current({ path, text: sent, ok: true }),
      (error) => onResult.current({ path, text: sent, ok: false, error }),
    )
  }

  const stopTimer = (path) => {
    if (timer.current?.path !== path) return
    clearTimeout(timer.current.id)
    timer.current = null
  }

  // The note's draft goes out now unless it already has.
  const flush = (path) => {
    stopTimer(path)
    if (drafts.current.get(path)?.sent === false) send(path)
  }

  const change = (value) => {
    textRef.current = value
    setText(value)
    const path = editRef.current
    if (!path) return
    stopTimer(path)
    // Back to what the brain holds, with nothing on its way: nothing to save.
    if (value === held.current.get(path) && !saving(path)) {
      drafts.current.delete(path)
      return setSaveState('saved')
    }
    drafts.current.set(path, { text: value, sent: false, failed: false })
    setSaveState('dirty')
    timer.current = { path, id: setTimeout(() => ((timer.current = null), send(path)), AUTOSAVE_MS) }
  }

  const start = () => {
    if (note) open(note)
  }

  // Done, or the note shown changed: the draft goes out to its own note, edit mode ends.
  const close = useCallback(() => {
    const path = editRef.current
    if (path === null) return
    flush(path)
    editRef.current = null
    setEditPath(null)
    setSaveState('saved')
  }, [])

  // Before a note is moved or deleted: its editing ends and its draft (the text not yet
  // confirmed, on its way or not) is taken out, so nothing more goes to that path. Returns
  // the text, or null.
  const takeDraft = (path) => {
    stopTimer(path)
    const d = drafts.current.get(path)
    drafts.current.delete(path)
    if (editRef.current === path) {
      editRef.current = null
      setEditPath(null)
      setSaveState('saved')
    }
    return d ? d.text : null
  }

  // A taken draft for a note (the moved one, or the same one after a failed delete): saved now.
  const giveDraft = (path, value) => {
    if (value === null) return
    drafts.current.set(path, { text: value, sent: false, failed: false })
    send(path)
    redraw()
  }

  // The view closed: what waits still goes out.
  useEffect(() => () => editRef.current !== null && flush(editRef.current), [])

  const editing = editPath !== null && note?.path === editPath

  // Command-S (Control-S off the Mac) saves at once, changed or not.
  useEffect(() => {
    if (!editing) return undefined
    const onKey = (e) => {
      const mod = isMacPlatform() ? e.metaKey : e.ctrlKey
      if (!mod || e.key.toLowerCase() !== 's' || e.altKey || e.shiftKey) return
      e.preventDefault()
      const path = editRef.current
      stopTimer(path)
      drafts.current.set(path, { text: textRef.current, sent: false, failed: false })
      send(path)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [editing])

  // The text to show for a note outside edit mode: its draft while one waits.
  const shown = (n) => drafts.current.get(n.path)?.text ?? n.content

  return { editing, text, saveState, change, start, done: close, leave: close, shown, takeDraft, giveDraft }
}
