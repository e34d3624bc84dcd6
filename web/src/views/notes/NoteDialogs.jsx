import { useId, useState } from 'react'
import { errorMessage } from '../../lib/errors.js'
import { toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { Button } from '../../ui/Button.jsx'
import { Modal } from '../../ui/Modal.jsx'
import { Field, inputClass } from '../../ui/controls.jsx'
import { moveTarget, newNotePath } from './notePaths.js'

function Footer({ onClose, busy, label }) {
  return (
    <>
      <Button onClick={onClose}>Cancel</Button>
      <Button type="submit" kind="primary" busy={busy}>
        {label}
      </Button>
    </>
  )
}

// "New note": folder and name; onCreated(path) after the brain made it.
export function NewNoteDialog({ preset, currentFolder, folders, onClose, onCreated }) {
  const [folder, setFolder] = useState(preset != null ? '' : currentFolder)
  const [name, setName] = useState(preset ?? '')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const write = useWrites()
  const folderId = useId()
  const nameId = useId()
  const listId = useId()

  const create = async () => {
    const made = newNotePath(folder, name)
    if (made.error) return setError(made.error)
    setBusy(true)
    setError('')
    try {
      await write({ path: '/api/notes/file', body: { path: made.path, content: `# ${made.name}\n\n` } })
    } catch (err) {
      setBusy(false)
      return setError(err?.status === 409 ? 'A note with that name already exists there.' : errorMessage(err))
    }
    onCreated(made.path)
  }

  return (
    <Modal title="New note" size="sm" onClose={onClose} onSubmit={create} footer={<Footer onClose={onClose} busy={busy} label="Create note" />}>
      <div className="flex flex-col gap-3">
        <Field label="Folder" id={folderId} help="Leave empty for the top of the vault.">
          <input id={folderId} className={inputClass} list={listId} placeholder="Projects" value={folder} onChange={(e) => setFolder(e.target.value)} />
          <datalist id={listId}>
            {folders.map((f) => (
              <option key={f} value={f} />
            ))}
          </datalist>
        </Field>
        <Field label="Name" id={nameId} error={error}>
          <input id={nameId} className={inputClass} placeholder="Supplier pricing" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        </Field>
      </div>
    </Modal>
  )
}

// "Rename or move": move(from, to) asks the brain, onMoved(to) after it moved the note and
// rewrote the links.
export function MoveDialog({ path, move: moveNote, onClose, onMoved }) {
  const [text, setText] = useState(path)
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const { own } = useWrites()
  const id = useId()

  const move = async () => {
    const to = moveTarget(path, text)
    if (!to) return onClose()
    setBusy(true)
    setError('')
    try {
      await own(moveNote(path, to))
    } catch (err) {
      setBusy(false)
      return setError(errorMessage(err))
    }
    toast('Moved. Links to it were updated.')
    onMoved(to)
  }

  return (
    <Modal title="Rename or move" size="sm" onClose={onClose} onSubmit={move} footer={<Footer onClose={onClose} busy={busy} label="Move" />}>
      <Field label="New path" id={id} error={error} help="Folder and name, like Projects/Supplier pricing. Links to this note keep working.">
        <input id={id} className={`${inputClass} font-mono`} value={text} onChange={(e) => setText(e.target.value)} />
      </Field>
    </Modal>
  )
}
