import { useEffect, useState } from 'react'
import { useNavigate } from 'react-router'
import { useLists } from '../../data/ListsProvider.jsx'
import { apiPath } from '../../lib/urls.js'
import { errorMessage } from '../../lib/errors.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { confirm } from '../../ui/confirm.jsx'
import { Button } from '../../ui/Button.jsx'
import { Switch, inputClass } from '../../ui/controls.jsx'
import { noPasswordWarning } from './AddComputerDialog.jsx'
import { isDirect } from './labels.js'
import { ThisComputerPanel } from './ThisComputerPanel.jsx'

function Row({ label, children }) {
  return (
    <div className="flex items-center gap-3 py-1.5">
      <p className="min-w-0 flex-1 text-ui">{label}</p>
      {children}
    </div>
  )
}

const drop = (obj, key) => Object.fromEntries(Object.entries(obj).filter(([k]) => k !== key))

function testText(result) {
  if (result?.ok) {
    const screen = result.screen?.width > 0 ? ` · screen ${result.screen.width}×${result.screen.height}` : ''
    return { ok: true, text: `Works · ${result.latency_ms || 0} ms${screen}` }
  }
  return { ok: false, text: result?.error || "Didn't answer" }
}

// Name, permissions, connection test and removal of one computer; for this computer the
// desktop panel follows.
export function DetailsTab({ computer, name, thisStatus }) {
  const { refreshAll } = useLists()
  const navigate = useNavigate()
  const mine = !!thisStatus
  const [rename, setRename] = useState(computer.name)
  const [test, setTest] = useState(null)
  const [testing, setTesting] = useState(false)
  const [chosen, setChosen] = useState({}) // switch → the value on its way to the brain
  const write = useWrites()
  useEffect(() => setRename(computer.name), [computer.name])
  // A switch shows the brain's value again once `value` is no longer on its way: the list
  // caught up with it, or its save failed.
  const settle = (field, value) => setChosen((c) => (c[field] === value ? drop(c, field) : c))
  useEffect(() => settle('allow_agent', computer.allow_agent), [computer.allow_agent])
  useEffect(() => settle('allow_control', computer.allow_control), [computer.allow_control])

  // One field at a time, each in order: a switch flipped while another saves goes out too,
  // and its last position is the one that stands.
  const save = async (fields) => {
    const [field] = Object.keys(fields)
    try {
      await write({ key: `computer:${computer.id}:${field}`, last: true, method: 'PATCH', path: apiPath`/api/computers/${computer.id}`, body: fields })
      refreshAll()
      toast('Saved', { tone: 'ok' })
    } catch (err) {
      settle(field, fields[field])
      errorToast(err, "Couldn't save")
    }
  }
  const flip = (field, on) => {
    setChosen((c) => ({ ...c, [field]: on }))
    save({ [field]: on })
  }
  const isOn = (field) => (field in chosen ? chosen[field] : computer[field])
  const runTest = async () => {
    setTesting(true)
    try {
      setTest(testText(await write({ path: apiPath`/api/computers/${computer.id}/test` })))
    } catch (err) {
      setTest({ ok: false, text: errorMessage(err) })
    }
    setTesting(false)
  }
  const remove = async () => {
    const yes = await confirm({
      title: `Remove ${name}?`,
      body: isDirect(computer)
        ? 'Qev forgets this address. Running tasks on it stop.'
        : 'Qev forgets this computer and stops anything running on it. It comes back if sharing is turned on again in its desktop app.',
      confirm: 'Remove',
      danger: true,
    })
    if (!yes) return
    try {
      await write({ method: 'DELETE', path: apiPath`/api/computers/${computer.id}` })
      toast(`${name} removed`)
      refreshAll()
      navigate('/computers')
    } catch (err) {
      errorToast(err, "Couldn't remove")
    }
  }

  const trimmed = rename.trim()
  return (
    <div className="flex flex-col gap-5">
      {!mine && (
        <form
          className="flex flex-col gap-1"
          onSubmit={(e) => {
            e.preventDefault()
            save({ name: trimmed })
          }}
        >
          <label htmlFor="computer-name" className="text-ui font-medium">
            Name
          </label>
          <div className="flex gap-2">
            <input id="computer-name" className={inputClass} maxLength={60} value={rename} onChange={(e) => setRename(e.target.value)} />
            <Button type="submit" disabled={!trimmed || trimmed === computer.name}>
              Rename
            </Button>
          </div>
        </form>
      )}
      <div>
        <Row label="Let Qev do tasks">
          <Switch label="Let Qev do tasks" checked={isOn('allow_agent')} onChange={(on) => flip('allow_agent', on)} />
        </Row>
        <Row label="Allow remote control">
          <Switch label="Allow remote control" checked={isOn('allow_control')} onChange={(on) => flip('allow_control', on)} />
        </Row>
      </div>
      {!isDirect(computer) && !mine && (
        <p className="text-meta text-muted">
          {`${computer.ask_first ? 'Ask me first is on: someone at the computer approves each session.' : 'Ask me first is off on this computer.'} Change it in the desktop app on that computer.`}
        </p>
      )}
      {isDirect(computer) && (
        <div className="flex flex-col gap-1">
          <p className="text-ui font-medium">Address</p>
          <p className="font-mono text-meta break-all">{computer.url}</p>
          <p className="text-meta text-warning">{noPasswordWarning()}</p>
        </div>
      )}
      <div className="flex flex-col items-start gap-1">
        <Button busy={testing} onClick={runTest}>
          Test connection
        </Button>
        {test && (
          <p role="status" className={`text-meta ${test.ok ? 'text-success' : 'text-danger'}`}>
            {test.text}
          </p>
        )}
      </div>
      <div>
        <Button kind="danger" onClick={remove}>
          Remove
        </Button>
      </div>
      {mine && (
        <section>
          <h3 className="mb-2 text-caption font-medium tracking-wide text-faint uppercase">This computer</h3>
          <ThisComputerPanel status={thisStatus} />
        </section>
      )}
    </div>
  )
}
