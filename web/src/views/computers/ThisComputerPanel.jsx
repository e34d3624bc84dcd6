import { useSingleFlight } from '../../lib/singleFlight.js'
import { useEffect, useState } from 'react'
import { desktop } from '../../app/host.js'
import { platformWords } from '../../lib/platformWords.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { asText, isObject } from '../../lib/values.js'
import { useNow } from '../../lib/timing.js'
import { useFollowEnd } from '../../lib/followEnd.js'
import { relative } from '../../format/time.js'
import { Button } from '../../ui/Button.jsx'
import { Switch, inputClass } from '../../ui/controls.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { StatusDot } from '../../ui/Pill.jsx'

// Seconds, or milliseconds when the number is that large.
const sinceSeconds = (since) => (Number(since) > 1e12 ? Number(since) / 1000 : Number(since))

const PERMISSION = { granted: 'Allowed', missing: 'Not allowed' }

// Runs a bridge call; a failure becomes an error toast with the prefix.
async function act(fn, prefix, ok) {
  try {
    await fn()
    if (ok) toast(ok, { tone: 'ok' })
    return true
  } catch (err) {
    errorToast(err, prefix)
    return false
  }
}

function Section({ title, children }) {
  return (
    <section className="border-t border-hairline py-4 first:border-t-0 first:pt-0">
      {title && <h3 className="mb-2 text-ui font-semibold text-ink">{title}</h3>}
      {children}
    </section>
  )
}

function SwitchRow({ label, help, checked, onChange, disabled }) {
  return (
    <div className="flex items-start gap-3 py-1">
      <div className="min-w-0 flex-1">
        <p className="text-ui text-ink">{label}</p>
        {help && <p className="text-meta text-muted">{help}</p>}
      </div>
      <Switch label={label} checked={checked} onChange={onChange} disabled={disabled} />
    </div>
  )
}

function DriverLog({ lines, installing }) {
  const [open, setOpen] = useState(installing)
  useEffect(() => {
    if (installing) setOpen(true)
  }, [installing])
  // The lines come rebuilt with every status and clock tick: only a change of text counts.
  const text = lines.join('\n')
  const [pre, onScroll] = useFollowEnd(open ? text : null)
  return (
    <details open={open} onToggle={(e) => setOpen(e.currentTarget.open)} className="mt-2">
      <summary className="cursor-pointer text-meta text-muted">Log</summary>
      <pre ref={pre} onScroll={onScroll} className="mt-1 max-h-48 overflow-auto rounded-control bg-sunken p-2 font-mono text-caption whitespace-pre-wrap text-ink-2">
        {text}
      </pre>
    </details>
  )
}

function NameOption({ name }) {
  const bridge = desktop()
  const [value, setValue] = useState(name)
  const [busy, setBusy] = useState(false)
  useEffect(() => setValue(name), [name])
  const trimmed = value.trim()
  const rename = useSingleFlight(async (e) => {
    e.preventDefault()
    setBusy(true)
    await act(() => bridge.computer.setOptions({ name: trimmed }), "Couldn't rename", 'Renamed')
    setBusy(false)
  })
  return (
    <form onSubmit={rename} className="flex flex-col gap-1 py-1">
      <label htmlFor="this-computer-name" className="text-ui text-ink">
        Name
      </label>
      <div className="flex gap-2">
        <input id="this-computer-name" className={inputClass} maxLength={60} value={value} onChange={(e) => setValue(e.target.value)} />
        <Button type="submit" busy={busy} disabled={!trimmed || trimmed === name}>
          Rename
        </Button>
      </div>
      <p className="text-meta text-muted">How this computer appears in Qev.</p>
    </form>
  )
}

// This computer, managed through the desktop bridge: sharing, Cua Driver, permissions,
// options and stop-everything.
export function ThisComputerPanel({ status }) {
  const bridge = desktop()
  const now = useNow(5000)
  const [sharingBusy, setSharingBusy] = useState(false)
  const [driverBusy, setDriverBusy] = useState(false)
  if (!status) return <Skeleton lines={6} label="Loading this computer" />

  const driver = isObject(status.driver) ? status.driver : {}
  const permissions = isObject(status.permissions) ? status.permissions : {}
  const activity = isObject(status.activity) ? status.activity : null
  const log = Array.isArray(status.log) ? status.log.filter((l) => typeof l === 'string') : []
  const sharing = status.sharing === true
  const words = platformWords(bridge)
  // Permissions wait to be allowed only where the system has panes to allow them in.
  const allowed = !words.permissionPanes || (permissions.accessibility === 'granted' && permissions.screen === 'granted')
  const ready = driver.installed === true && allowed
  // Null while the stop hotkey does not work (another program holds the keys): none is named.
  const hotkey = asText(status.stopHotkey)
  const stopAll = () => act(() => bridge.computer.stopAll(), "Couldn't stop")

  const setSharing = async (on) => {
    setSharingBusy(true)
    await act(() => bridge.computer.setSharing(on), on ? "Couldn't start sharing" : "Couldn't stop sharing")
    setSharingBusy(false)
  }
  const driverAction = async (fn, prefix) => {
    setDriverBusy(true)
    await act(fn, prefix)
    setDriverBusy(false)
  }

  let sharingLine
  if (!sharing) sharingLine = "Off. Qev can't see or touch this computer."
  else if (status.linked === true) sharingLine = 'Connected to Qev. It shows up under Computers.'
  else sharingLine = asText(status.linkError) || 'Connecting…'

  return (
    <div className="flex flex-col" data-testid="this-computer-panel">
      {activity && (
        <Section>
          <div role="status" className="flex items-start gap-3 rounded-card bg-accent/12 p-3">
            <StatusDot tone="live" pulse className="mt-1.5" />
            <div className="min-w-0 flex-1">
              <p className="text-ui font-semibold">{activity.kind === 'agent' ? 'Qev is using this computer' : 'Someone is controlling this computer'}</p>
              <p className="text-meta text-muted">{`${asText(activity.detail)} · since ${relative(sinceSeconds(activity.since), now)}`}</p>
            </div>
            <Button kind="danger" onClick={stopAll}>
              Stop everything
            </Button>
          </div>
        </Section>
      )}

      <Section>
        <SwitchRow
          label="Let Qev see and use this computer"
          help={sharingLine}
          checked={sharing}
          disabled={sharingBusy || (driver.installed !== true && !sharing)}
          onChange={setSharing}
        />
        {!sharing && !ready && <p className="text-meta text-warning">{words.beforeSharing}</p>}
      </Section>

      <Section title="Cua Driver">
        <p className="flex flex-wrap items-center gap-x-2 text-ui">
          <span className="font-medium">{driver.installing ? 'Installing…' : driver.installed ? 'Installed' : 'Not installed'}</span>
          {asText(driver.version) && <span className="text-muted">{driver.version}</span>}
          <span className="text-muted">{driver.running ? 'Running' : 'Idle'}</span>
        </p>
        {asText(driver.error) ? (
          <p className="mt-1 text-meta text-danger">{driver.error}</p>
        ) : (
          <p className="mt-1 text-meta break-all text-muted">
            {driver.installed
              ? asText(driver.path) || 'Ready when Qev needs it.'
              : 'The open-source driver (by Cua) that lets Qev take screenshots and use the mouse and keyboard. No network port is opened.'}
          </p>
        )}
        <div className="mt-2 flex flex-wrap gap-2">
          {(!driver.installed || asText(driver.error)) && (
            <Button kind="primary" busy={driverBusy || driver.installing === true} onClick={() => driverAction(() => bridge.computer.installDriver(), "Couldn't install Cua Driver")}>
              {asText(driver.error) ? 'Reinstall' : 'Install Cua Driver'}
            </Button>
          )}
          {typeof bridge?.computer?.recheck === 'function' && (
            <Button disabled={driverBusy} onClick={() => driverAction(() => bridge.computer.recheck(), "Couldn't check")}>
              Check again
            </Button>
          )}
        </div>
        <DriverLog lines={log} installing={driver.installing === true} />
      </Section>

      {words.permissionPanes && (
        <Section title="macOS permissions">
          <p className="mb-2 text-meta text-muted">These belong to CuaDriver.app. Allow it in System Settings, then come back.</p>
          {[
            ['accessibility', 'Accessibility', 'To click, type and scroll.'],
            ['screen', 'Screen Recording', 'To see the screen.'],
          ].map(([kind, label, help]) => (
            <div key={kind} className="flex items-center gap-3 py-1">
              <div className="min-w-0 flex-1">
                <p className="text-ui">{label}</p>
                <p className="text-meta text-muted">{help}</p>
              </div>
              <span className="text-meta text-muted">{PERMISSION[permissions[kind]] ?? 'Unknown'}</span>
              {permissions[kind] !== 'granted' && (
                <Button onClick={() => act(() => bridge.computer.openPermissions(kind), "Couldn't open System Settings")}>Open settings</Button>
              )}
            </div>
          ))}
        </Section>
      )}

      <Section title="Options">
        <NameOption name={asText(status.name)} />
        <SwitchRow
          label="Ask me first"
          help="Show a prompt on this computer before Qev or anyone else starts using it. No answer in 60 seconds means no."
          checked={status.askFirst === true}
          onChange={(on) => act(() => bridge.computer.setOptions({ askFirst: on }), "Couldn't save")}
        />
        <SwitchRow
          label="Share when the app starts"
          checked={status.shareOnLaunch === true}
          onChange={(on) => act(() => bridge.computer.setOptions({ shareOnLaunch: on }), "Couldn't save")}
        />
      </Section>

      <Section title="Stop everything">
        <p className="mb-2 text-meta text-muted">{`Ends every task and remote session on this computer at once. Also from the ${words.menuBar} icon${hotkey ? `, or press ${hotkey} anywhere` : ''}.`}</p>
        <Button kind="danger" onClick={stopAll}>
          Stop everything
        </Button>
      </Section>
    </div>
  )
}
