import { useEffect, useRef, useState } from 'react'
import { Button } from '../ui/Button.jsx'
import { Pill } from '../ui/Pill.jsx'
import { Field, Switch, inputClass } from '../ui/controls.jsx'
import { asText } from '../lib/values.js'
import { useDesktopVoice } from './useDesktopVoice.js'
import { voiceStatusLabel } from './voiceText.js'

function Log({ lines }) {
  const box = useRef(null)
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight
  }, [lines.length])
  return (
    <details className="mt-3">
      <summary className="cursor-default text-ui text-muted">Log</summary>
      <pre ref={box} className="mt-2 max-h-48 overflow-y-auto rounded-control bg-code p-2 font-mono text-meta whitespace-pre-wrap text-ink-2">
        {lines.join('\n')}
      </pre>
    </details>
  )
}

function RepoForm({ status, busy, call }) {
  const [folder, setFolder] = useState(() => asText(status.repo))
  return (
    <form
      className="mt-4 flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault()
        call((b) => b.setOptions({ repo: folder.trim() }), "Couldn't use that folder")
      }}
    >
      <Field
        id="voice-repo"
        label="Voice code folder"
        help="Qev's voice code wasn't found on this computer. Point to the folder that contains it (the qev repository)."
      >
        <input id="voice-repo" value={folder} onChange={(e) => setFolder(e.target.value)} placeholder="~/Developer/home-assistant/qev" className={inputClass} disabled={busy} />
      </Field>
      <div>
        <Button type="submit" disabled={busy || !folder.trim()}>
          Use folder
        </Button>
      </div>
    </form>
  )
}

// "Qev on this computer": the desktop's own voice client, in Settings › Voice.
export function DesktopVoiceCard() {
  const { bridge, status, busy, call, setEnabled } = useDesktopVoice()
  if (!bridge) return null
  if (!status) return <div className="h-28 rounded-panel border border-hairline bg-surface" data-testid="voice-card-placeholder" />
  const label = voiceStatusLabel(status)
  const enabled = status.enabled === true
  const external = status.external === true
  const available = status.available !== false
  const awake = enabled && status.state === 'awake'
  const lines = Array.isArray(status.log) ? status.log.filter((l) => typeof l === 'string') : []
  return (
    <section aria-label="Qev on this computer" className={`rounded-panel border bg-surface p-4 ${awake ? 'border-accent' : 'border-hairline'}`}>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h3 className="text-body font-semibold text-ink">Qev on this computer</h3>
          <p className="mt-0.5 text-ui text-muted">Say “Hey Qev” near this computer and it answers out loud, using its microphone and speakers.</p>
        </div>
        <Pill tone={label.tone} dot={!external && label.text !== 'Off'}>
          {label.text}
        </Pill>
      </div>
      <div className="mt-4 flex items-center justify-between gap-3">
        <span className="text-ui text-ink">Listen for “Hey Qev” here</span>
        <Switch
          label="Listen for “Hey Qev” here"
          checked={enabled}
          disabled={busy || (!available && !enabled) || (external && !enabled)}
          onChange={setEnabled}
        />
      </div>
      {external && <p className="mt-2 text-ui text-warning">Running outside the app. Stop that voice client first, so two don't answer at once.</p>}
      {asText(status.error) && <p className="mt-2 text-ui text-danger">{status.error}</p>}
      <div className="mt-3 flex items-center justify-between gap-3">
        <span className="text-ui text-ink">Start listening when the app opens</span>
        <Switch
          label="Start listening when the app opens"
          checked={status.onLaunch === true}
          disabled={busy}
          onChange={(on) => call((b) => b.setOptions({ onLaunch: on }), "Couldn't save")}
        />
      </div>
      {!available && <RepoForm key="repo" status={status} busy={busy} call={call} />}
      <Log lines={lines} />
    </section>
  )
}
