import { useState } from 'react'
import { useNavigate } from 'react-router'
import { useLists } from '../../data/ListsProvider.jsx'
import { apiPath } from '../../lib/urls.js'
import { errorMessage } from '../../lib/errors.js'
import { platformWords } from '../../lib/platformWords.js'
import { toast } from '../../lib/toasts.js'
import { asText } from '../../lib/values.js'
import { useWrites } from '../../lib/writes.js'
import { computerPlace } from '../../nav/places.js'
import { Button } from '../../ui/Button.jsx'
import { Field, inputClass } from '../../ui/controls.jsx'
import { Modal } from '../../ui/Modal.jsx'

const OS_CHOICES = [
  ['macos', 'macOS'],
  ['windows', 'Windows'],
  ['linux', 'Linux'],
]

export function noPasswordWarning(words = platformWords()) {
  return `cua computer-server has no password. Anyone who can reach this address can see and control that computer. Only add one that runs inside a VM or on a network you trust, and never expose it to the internet. For ${words.ownComputers}, use the Orvel Agent desktop app instead: it connects out to Qev and needs no open port.`
}

export function AddComputerDialog({ onClose }) {
  const navigate = useNavigate()
  const { refreshAll } = useLists()
  const [name, setName] = useState('')
  const [url, setUrl] = useState('')
  const [os, setOs] = useState('macos')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const write = useWrites()

  const submit = async () => {
    const n = name.trim()
    const u = url.trim()
    if (!n || !u) return setError('Give it a name and an address.')
    setError('')
    setBusy(true)
    try {
      const added = await write({ path: '/api/computers', body: { name: n, url: u, os } })
      const id = asText(added?.id)
      let reachable = false
      if (id) {
        try {
          const test = await write({ path: apiPath`/api/computers/${id}/test` })
          reachable = !!test?.ok
        } catch {
          reachable = false
        }
      }
      if (reachable) toast(`${n} added and reachable`, { tone: 'ok' })
      else toast(`${n} added, but it isn't answering yet`)
      refreshAll()
      onClose()
      if (id) navigate(computerPlace(id))
    } catch (err) {
      setError(errorMessage(err))
      setBusy(false)
    }
  }

  return (
    <Modal
      title="Add a direct computer"
      description="For a VM or lab machine running cua computer-server. Advanced."
      onClose={onClose}
      onSubmit={submit}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" kind="primary" busy={busy}>
            Add computer
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4 pb-2">
        <p role="note" className="rounded-card bg-tint-busy p-3 text-meta text-tint-busy-ink">
          {noPasswordWarning()}
        </p>
        <Field label="Name" id="add-computer-name">
          <input id="add-computer-name" className={inputClass} maxLength={60} placeholder="Test VM" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Address" id="add-computer-url" help="The computer-server WebSocket, usually ws://<host>:8000/ws.">
          <input id="add-computer-url" className={inputClass} placeholder="ws://192.168.1.50:8000/ws" value={url} onChange={(e) => setUrl(e.target.value)} />
        </Field>
        <Field label="Operating system" id="add-computer-os">
          <select id="add-computer-os" className={inputClass} value={os} onChange={(e) => setOs(e.target.value)}>
            {OS_CHOICES.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </Field>
        {error && (
          <p role="alert" className="text-meta text-danger">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}
