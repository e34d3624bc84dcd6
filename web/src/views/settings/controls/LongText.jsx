import { useEffect, useId, useRef, useState } from 'react'
import { Button } from '../../../ui/Button.jsx'
import { Field, TextArea } from '../../../ui/controls.jsx'
import { useSettings } from './save.js'

// A text setting edited as a draft: "Save" and "Discard" while it differs from the saved value.
export function LongText({ setting, label, help, rows = 6, placeholder }) {
  const id = useId()
  const { settings, save } = useSettings()
  const saved = typeof settings[setting] === 'string' ? settings[setting] : ''
  const [draft, setDraft] = useState(saved)
  const [busy, setBusy] = useState(false)
  const draftRef = useRef(draft)
  draftRef.current = draft
  const sent = useRef(null) // the draft our save sent, until its value comes back
  // A newly saved value replaces the draft, except that our own save's answer leaves alone
  // what was typed after it went out; a failed save leaves the draft as typed.
  useEffect(() => {
    const ours = sent.current !== null && saved === sent.current
    const typedSince = ours && draftRef.current !== sent.current
    if (ours) sent.current = null
    if (!typedSince) setDraft(saved)
  }, [saved])
  const onSave = async () => {
    sent.current = draft
    setBusy(true)
    if (!(await save({ [setting]: draft }))) sent.current = null
    setBusy(false)
  }
  return (
    <Field id={id} label={label} help={help}>
      <TextArea id={id} rows={rows} minRows={rows} value={draft} placeholder={placeholder} onChange={(e) => setDraft(e.target.value)} />
      {draft !== saved && (
        <div className="flex justify-end gap-2">
          <Button kind="ghost" disabled={busy} onClick={() => setDraft(saved)}>
            Discard
          </Button>
          <Button kind="primary" busy={busy} onClick={onSave}>
            Save
          </Button>
        </div>
      )}
    </Field>
  )
}
