import { useId, useState } from 'react'
import { toast } from '../../../lib/toasts.js'
import { Button } from '../../../ui/Button.jsx'
import { Checkbox, Field, TextArea, inputClass } from '../../../ui/controls.jsx'
import { Modal } from '../../../ui/Modal.jsx'
import { CopyBox } from './CopyBox.jsx'
import { FormDialog, useSubmit } from './FormDialog.jsx'

// Qev signs what it sends, so only an encrypted address is accepted.
export function isHttpsAddress(text) {
  try {
    const u = new URL(text.trim())
    return u.protocol === 'https:' && u.hostname !== ''
  } catch {
    return false
  }
}

export const INCOMING_CREATED = 'Give this address to the other service. Anyone with it can send Qev a message, so keep it private.'
export const OUTGOING_CREATED = "Qev signs each request with this secret (X-Qev-Signature, HMAC SHA-256). It's shown once: copy it now."

// The address or secret of a webhook just made, shown by the section that asked for it.
export function Created({ text, value, onClose }) {
  return (
    <Modal title="Webhook created" size="sm" onClose={onClose} footer={<Button kind="primary" onClick={onClose}>Done</Button>}>
      <p className="mb-3 text-ui text-ink-2">{text}</p>
      <CopyBox value={value} />
    </Modal>
  )
}

// The new webhook is made by the section's `write`, whose answer reaches onCreated(text, value)
// even when this dialog has been closed meanwhile: what the brain shows once is never lost.
export function NewIncoming({ write, onClose, onCreated }) {
  const id = useId()
  const [name, setName] = useState('')
  const [instruction, setInstruction] = useState('')
  const [quiet, setQuiet] = useState(false)
  const { busy, error, run } = useSubmit()
  const submit = () =>
    run(
      () => (name.trim() && instruction.trim() ? '' : 'Give it a name and tell Qev what to do with each call.'),
      async () => {
        const w = await write({ path: '/api/webhooks/incoming', body: { name: name.trim(), instruction: instruction.trim(), quiet } })
        onCreated(INCOMING_CREATED, w?.url ?? '')
      },
    )
  return (
    <FormDialog
      submitLabel="Create webhook"
      title="New incoming webhook"
      description="A private address another service can POST to. Qev reads what arrives and follows your instruction."
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={submit}
    >
      <Field id={`${id}n`} label="Name">
        <input id={`${id}n`} className={inputClass} value={name} placeholder="GitHub deploys" onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field id={`${id}i`} label="What Qev does with each call">
        <TextArea
          id={`${id}i`}
          rows={3}
          minRows={3}
          value={instruction}
          placeholder="Tell me when a deploy fails, with the commit that broke it."
          onChange={(e) => setInstruction(e.target.value)}
        />
      </Field>
      <Checkbox checked={quiet} onChange={setQuiet} label="Quietly: keep a note instead of telling me" />
    </FormDialog>
  )
}

// The secret the brain makes is shown once and kept nowhere else: onCreated gets it.
export function NewOutgoing({ eventTypes, write, onClose, onCreated }) {
  const id = useId()
  const [url, setUrl] = useState('')
  const [events, setEvents] = useState([])
  const { busy, error, run } = useSubmit()
  const toggle = (type, on) => setEvents((prev) => (on ? [...prev, type] : prev.filter((t) => t !== type)))
  const submit = () =>
    run(
      () => (!isHttpsAddress(url) ? 'Enter an address starting with https://' : events.length === 0 ? 'Pick at least one kind of event.' : ''),
      async () => {
        const w = await write({ path: '/api/webhooks/outgoing', body: { url: url.trim(), events: eventTypes.filter((t) => events.includes(t)) } })
        if (w?.secret) onCreated(OUTGOING_CREATED, w.secret)
        else {
          toast('Webhook created', { tone: 'ok' })
          onCreated(null, null)
        }
      },
    )
  return (
    <FormDialog
      submitLabel="Create webhook"
      title="New outgoing webhook"
      description="Qev POSTs a signed JSON body to this address when these things happen."
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={submit}
    >
      <Field id={`${id}u`} label="Address">
        <input id={`${id}u`} inputMode="url" className={inputClass} value={url} placeholder="https://hooks.zapier.com/hooks/catch/123/abc" onChange={(e) => setUrl(e.target.value)} />
      </Field>
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1 text-ui font-medium text-ink">Send when</legend>
        {eventTypes.map((t) => (
          <Checkbox key={t} checked={events.includes(t)} onChange={(on) => toggle(t, on)} label={String(t).replaceAll('_', ' ')} />
        ))}
      </fieldset>
    </FormDialog>
  )
}
