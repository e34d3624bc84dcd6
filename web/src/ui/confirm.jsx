import { createStore, useStore } from '../lib/store.js'
import { Button } from './Button.jsx'
import { Modal } from './Modal.jsx'

const pending = createStore(null)

// One question at a time: a new one answers the open one with false.
export function confirm({ title, body, confirm: label = 'Continue', danger = false } = {}) {
  pending.get()?.resolve(false)
  return new Promise((resolve) => {
    const request = { title, body, label, danger, resolve: null }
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
  const answer = (v) => request.resolve(v)
  return (
    <Modal
      title={request.title}
      size="sm"
      onClose={() => answer(false)}
      onSubmit={() => answer(true)}
      footer={
        <>
          <Button onClick={() => answer(false)}>Cancel</Button>
          <Button type="submit" kind={request.danger ? 'danger' : 'primary'} autoFocus>
            {request.label}
          </Button>
        </>
      }
    >
      {request.body && <p className="text-body text-ink-2">{request.body}</p>}
    </Modal>
  )
}
