import { useState } from 'react'
import { errorMessage } from '../../../lib/errors.js'
import { Button } from '../../../ui/Button.jsx'
import { Modal } from '../../../ui/Modal.jsx'

// A dialog that asks for a few fields: the error under them, "Cancel" and the submit button
// (none without `submitLabel`). It keeps what was typed when the brain refuses.
export function FormDialog({ title, description, size, submitLabel, busy, error, onClose, onSubmit, children }) {
  return (
    <Modal
      title={title}
      description={description}
      size={size}
      onClose={onClose}
      onSubmit={submitLabel ? onSubmit : undefined}
      footer={
        submitLabel && (
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button type="submit" kind="primary" busy={busy}>
              {submitLabel}
            </Button>
          </>
        )
      }
    >
      <div className="flex flex-col gap-4">
        {children}
        {error && (
          <p role="alert" className="text-meta text-danger">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}

// What a dialog keeps while it is open: its busy flag and the error under the fields.
export function useSubmit() {
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState('')
  const run = async (check, work) => {
    const problem = check()
    setError(problem)
    if (problem) return
    setBusy(true)
    try {
      await work()
    } catch (e) {
      setError(errorMessage(e))
    }
    setBusy(false)
  }
  return { busy, error, run }
}
