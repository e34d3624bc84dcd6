import { useCallback, useEffect, useState } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { desktop } from '../../lib/connection.js'
import { platformWords } from '../../lib/platformWords.js'
import { checkBrainAddress } from '../../lib/brainAddress.js'
import { errorMessage } from '../../lib/errors.js'
import { errorToast } from '../../lib/toasts.js'
import { isObject } from '../../lib/values.js'
import { useWrites } from '../../lib/writes.js'
import { profileList, saveBrain } from '../../gate/brains.js'
import { Button, IconButton } from '../../ui/Button.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { Field, Switch, inputClass } from '../../ui/controls.jsx'
import { Modal } from '../../ui/Modal.jsx'
import { Pill, StatusDot } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { Block } from './controls/index.js'

const switches = (words) => [
  { key: 'launchAtLogin', label: 'Open at login' },
  { key: 'startHidden', label: `Start in the ${words.menuBar}`, help: 'Open without showing the window.' },
  { key: 'notifications', label: 'Notifications', help: 'When a task finishes, a reminder fires, or Qev has a question.' },
]

const Row = ({ label, help, children }) => (
  <div className="flex items-center justify-between gap-4">
    <div className="min-w-0">
      <p className="text-ui font-medium text-ink">{label}</p>
      {help && <p className="text-meta text-muted">{help}</p>}
    </div>
    {children}
  </div>
)

// This app's own settings: each change shows at once, then goes to the app by its one key.
function AppSettings({ bridge }) {
  const [values, setValues] = useState(null)
  const [hotkey, setHotkey] = useState('')
  const write = useWrites()
  useEffect(() => {
    let live = true
    Promise.resolve()
      .then(() => bridge.app.settings())
      .then(
        (s) => {
          if (!live) return
          const v = isObject(s) ? s : {}
          setValues(v)
          setHotkey(typeof v.quickAskHotkey === 'string' ? v.quickAskHotkey : '')
        },
        (err) => live && (setValues({}), errorToast(err, "Couldn't load the app's settings")),
      )
    return () => {
      live = false
    }
  }, [bridge])

  const change = (key, value) => {
    setValues((v) => ({ ...v, [key]: value }))
    write({ key: `app-setting:${key}`, last: true, call: () => bridge.app.setSettings({ [key]: value }) }).catch((err) => errorToast(err, "Couldn't save"))
  }

  if (!values) return <Skeleton lines={3} label="Loading the app's settings" />
  return (
    <>
      {switches(platformWords(bridge)).map((s) => (
        <Row key={s.key} label={s.label} help={s.help}>
          <Switch label={s.label} checked={values[s.key] === true} onChange={(on) => change(s.key, on)} />
        </Row>
      ))}
      <Field id="quick-ask-hotkey" label="Quick ask shortcut" help="Opens a small box to ask Qev from anywhere. Electron accelerator format.">
        <input
          id="quick-ask-hotkey"
          value={hotkey}
          onChange={(e) => setHotkey(e.target.value)}
          onBlur={() => hotkey !== (values.quickAskHotkey ?? '') && change('quickAskHotkey', hotkey)}
          className={inputClass}
        />
      </Field>
    </>
  )
}

function Brains({ bridge }) {
  const [brains, setBrains] = useState(null)
  const [adding, setAdding] = useState(false)
  const write = useWrites()
  const load = useCallback(
    () =>
      Promise.resolve()
        .then(() => bridge.connection.list())
        .then(
          (list) => setBrains(profileList(list)),
          (err) => (setBrains((b) => b ?? []), errorToast(err, "Couldn't load the brains")),
        ),
    [bridge],
  )
  useEffect(() => {
    load()
  }, [load])

  const use = (id) => write({ key: 'brain:use', call: () => bridge.connection.use(id) }).catch((err) => errorToast(err, "Couldn't switch"))
  const remove = async (b) => {
    const ok = await confirm({ title: `Remove ${b.name}?`, body: 'Its address and access code are forgotten on this computer.', confirm: 'Remove', danger: true })
    if (!ok) return
    try {
      await write({ key: `brain:remove:${b.id}`, call: () => bridge.connection.remove(b.id) })
    } catch (err) {
      errorToast(err, "Couldn't remove")
    }
    load()
  }

  return (
    <>
      {!brains ? (
        <Skeleton lines={2} label="Loading brains" />
      ) : (
        <ul className="flex flex-col overflow-hidden rounded-card border border-hairline bg-surface">
          {brains.map((b) => (
            <li key={b.id} className="flex items-center gap-3 border-b border-hairline px-3 py-2.5 last:border-b-0">
              <StatusDot tone={b.active ? 'live' : 'idle'} />
              <div className="min-w-0 flex-1">
                <p className="flex items-center gap-2 text-body font-medium">
                  <span className="truncate">{b.name}</span>
                  {b.active && <Pill tone="live">In use</Pill>}
                </p>
                <p className="truncate text-meta text-muted">{b.url}</p>
              </div>
              {!b.active && (
                <>
                  <Button onClick={() => use(b.id)}>Switch</Button>
                  <IconButton label={`Remove ${b.name}`} icon={Trash2} onClick={() => remove(b)} />
                </>
              )}
            </li>
          ))}
        </ul>
      )}
      <Button className="self-start" onClick={() => setAdding(true)}>
        <Plus size={14} aria-hidden="true" />
        Add a brain
      </Button>
      {adding && <AddBrain bridge={bridge} onClose={() => setAdding(false)} onSaved={load} onUse={use} />}
    </>
  )
}

function AddBrain({ bridge, onClose, onSaved, onUse }) {
  const [form, setForm] = useState({ name: '', url: '', token: '' })
  const [busy, setBusy] = useState(null)
  const [error, setError] = useState('')
  const set = (key) => (e) => setForm((f) => ({ ...f, [key]: e.target.value }))
  // Closed while the address is checked, nothing is saved; closed later, nothing switches.
  const write = useWrites()
  const check = (url, code) => write.own(checkBrainAddress(url, code))

  const save = async (andSwitch) => {
    setBusy(andSwitch ? 'switch' : 'save')
    setError('')
    try {
      const id = await write({ key: 'brain:add', call: () => saveBrain(bridge, form, check) })
      await onSaved()
      onClose()
      if (andSwitch) await onUse(id)
    } catch (err) {
      setError(errorMessage(err))
      setBusy(null)
    }
  }

  return (
    <Modal
      title="Add a brain"
      size="sm"
      onClose={onClose}
      onSubmit={() => save(true)}
      footer={
        <>
          <Button disabled={!!busy} busy={busy === 'save'} onClick={(e) => e.currentTarget.form?.reportValidity() && save(false)}>
            Save only
          </Button>
          <Button type="submit" kind="primary" disabled={!!busy} busy={busy === 'switch'}>
            Save and switch
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4 pb-2">
        <Field id="add-brain-name" label="Name">
          <input id="add-brain-name" value={form.name} placeholder="Hosted" onChange={set('name')} className={inputClass} />
        </Field>
        <Field id="add-brain-url" label="Address">
          <input id="add-brain-url" type="url" required value={form.url} placeholder="https://qev.example.com" onChange={set('url')} className={inputClass} />
        </Field>
        <Field id="add-brain-token" label="Access code">
          <input id="add-brain-token" type="password" required autoComplete="off" value={form.token} onChange={set('token')} className={inputClass} />
        </Field>
        {error && (
          <p role="alert" className="text-ui text-danger">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}

// Settings › Desktop: only in the desktop app (the settings frame sends a browser elsewhere).
export default function DesktopSection() {
  const bridge = desktop()
  if (!bridge) return null
  return (
    <>
      <Block id="desktop-app" caption="Desktop app" description="Only on this computer.">
        <AppSettings bridge={bridge} />
      </Block>
      <Block id="brains" caption="Brains" description="The Qev brains this app can connect to.">
        <Brains bridge={bridge} />
      </Block>
    </>
  )
}
