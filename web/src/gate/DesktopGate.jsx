import { useEffect, useRef, useState } from 'react'
import { Plus } from 'lucide-react'
import { connection, desktop } from '../lib/connection.js'
import { checkBrainAddress } from '../lib/brainAddress.js'
import { errorMessage } from '../lib/errors.js'
import { platformWords } from '../lib/platformWords.js'
import { Button } from '../ui/Button.jsx'
import { Field, inputClass } from '../ui/controls.jsx'
import { StatusDot } from '../ui/Pill.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { useSingleFlight } from '../lib/singleFlight.js'
import { useWrites } from '../lib/writes.js'
import { GateFrame } from './GateFrame.jsx'
import { connectBrain, profileList } from './brains.js'

// The desktop's gate: the saved brains, or the form to add (or fix) one.
export function DesktopGate({ error: initialError, editCurrent = false }) {
  const bridge = desktop()
  // Shown after a refused code: the form edits that brain.
  const current = editCurrent ? connection().profile : null
  const [brains, setBrains] = useState(null)
  const [mode, setMode] = useState(null) // 'list' | 'form'
  const [editing, setEditing] = useState(current) // the profile the form fixes; null adds one
  const [error, setError] = useState(initialError ?? '')
  const write = useWrites()

  useEffect(() => {
    let live = true
    Promise.resolve()
      .then(() => bridge.connection.list())
      .then(profileList, (err) => {
        if (live) setError(errorMessage(err))
        return []
      })
      .then((list) => {
        if (!live) return
        setBrains(list)
        setMode(current || list.length === 0 ? 'form' : 'list')
      })
    return () => {
      live = false
    }
  }, [bridge, current])

  const use = async (id) => {
    setError('')
    try {
      await write({ key: 'brain:use', call: () => bridge.connection.use(id) })
    } catch (err) {
      setError(errorMessage(err))
    }
  }

  return (
    <GateFrame
      title="Where does Qev live?"
      subtitle={`Connect to a Qev brain: the one on ${platformWords(bridge).thisComputer}, or your hosted one.`}
    >
      {mode === null && <Skeleton lines={3} label="Loading brains" />}
      {mode === 'list' && (
        <div className="flex flex-col gap-2">
          <p className="text-meta font-medium tracking-wide text-muted uppercase">Your brains</p>
          <ul className="flex flex-col overflow-hidden rounded-card border border-hairline bg-surface">
            {brains.map((b) => (
              <li key={b.id} className="border-b border-hairline last:border-b-0">
                <button type="button" onClick={() => use(b.id)} className="flex w-full items-center gap-3 px-3 py-2.5 text-left hover:bg-hover">
                  <StatusDot tone={b.active ? 'live' : 'idle'} />
                  <span className="flex min-w-0 flex-col">
                    <span className="truncate text-body font-medium">{b.name}</span>
                    <span className="truncate text-meta text-muted">{b.url}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {error && (
            <p role="alert" className="text-ui text-danger">
              {error}
            </p>
          )}
          <Button
            className="mt-2 self-start"
            onClick={() => {
              setError('')
              setEditing(null)
              setMode('form')
            }}
          >
            <Plus size={14} aria-hidden="true" />
            Add a brain
          </Button>
        </div>
      )}
      {mode === 'form' && (
        <BrainForm
          key={editing ? `edit-${editing.id}` : 'add'}
          editing={editing}
          initialError={error}
          canGoBack={brains.length > 0}
          onBack={() => {
            setError('')
            setMode('list')
          }}
        />
      )}
    </GateFrame>
  )
}

function BrainForm({ editing, initialError, canGoBack, onBack }) {
  const [name, setName] = useState(editing?.name ?? '')
  const [url, setUrl] = useState(editing?.url ?? '')
  const [token, setToken] = useState('')
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState(initialError ?? '')
  // The id a save gave while its switch failed: a retry updates it instead of adding another.
  const saved = useRef(editing?.id ?? null)
  const write = useWrites()

  const submit = useSingleFlight(async () => {
    setBusy(true)
    setError('')
    try {
      const brain = { id: saved.current, name, url, token }
      await write({ key: 'brain:connect', call: () => connectBrain(desktop(), brain, checkBrainAddress, (id) => (saved.current = id)) })
      // The program reloads the page; the button keeps spinning until then.
    } catch (err) {
      setError(errorMessage(err))
      setBusy(false)
    }
  })

  return (
    <form
      onSubmit={submit}
      className="flex flex-col gap-4"
    >
      <Field id="brain-name" label="Name" help="Anything that helps you tell brains apart, like Home or Hosted.">
        <input id="brain-name" value={name} placeholder="Home" onChange={(e) => setName(e.target.value)} className={inputClass} disabled={busy} />
      </Field>
      <Field id="brain-url" label="Address">
        <input
          id="brain-url"
          type="url"
          required
          autoFocus={!editing}
          value={url}
          placeholder="http://127.0.0.1:8765"
          onChange={(e) => setUrl(e.target.value)}
          className={inputClass}
          disabled={busy}
        />
      </Field>
      <Field id="brain-token" label="Access code" help="QEV_API_TOKEN from that brain's .env file.">
        <input
          id="brain-token"
          type="password"
          autoComplete="off"
          autoFocus={!!editing}
          value={token}
          onChange={(e) => setToken(e.target.value)}
          className={inputClass}
          disabled={busy}
        />
      </Field>
      {error && (
        <p role="alert" className="text-ui text-danger">
          {error}
        </p>
      )}
      <div className="flex gap-2">
        {canGoBack && (
          <Button onClick={onBack} disabled={busy}>
            Back
          </Button>
        )}
        <Button type="submit" kind="primary" busy={busy}>
          Connect
        </Button>
      </div>
    </form>
  )
}
