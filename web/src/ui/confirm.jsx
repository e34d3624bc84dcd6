import { useRef } from 'react'
import { createStore, useStore } from '../lib/store.js'
import { Button } from './Button.jsx'
import { Modal } from './Modal.jsx'

const pending = createStore(null)
let asked = 0

// One question at a time: a new one answers the open one with false.
export function confirm({ title, body, confirm: label = 'Continue', danger = false } = {}) {
  pending.get()?.resolve(false)
  return new Promise((resolve) => {
    const request = { id: ++asked, title, body, label, danger, resolve: null }
    request.resolve = (answer) => {
      if (pending.get() === request) pending.set(null)
      resolve(answer)
    }
    pending.set(request)
  })
}

export function ConfirmHost() {
  const request = useStore(pending)
  if (!request) return null
  return <ConfirmDialog key={request.id} request={request} />
}

// A destructive question starts on "Cancel", so a stray Enter does no harm.
function ConfirmDialog({ request }) {
  const cancel = useRef(null)
  const ok = useRef(null)
  const answer = (v) => request.resolve(v)
  return (
    <Modal
      title={request.title}
      size="sm"
      initialFocus={request.danger ? cancel : ok}
      onClose={() => answer(false)}
      onSubmit={() => answer(true)}
      footer={
        <>
          <Button ref={cancel} onClick={() => answer(false)}>
            Cancel
          </Button>
          <Button ref={ok} type="submit" kind={request.danger ? 'danger' : 'primary'}>
            {request.label}
          </Button>
        </>
      }
    >
      {request.body && <p className="text-body text-ink-2">{request.body}</p>}
    </Modal>
  )
}
