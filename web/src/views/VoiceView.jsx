import { useSingleFlight } from '../lib/singleFlight.js'
import { useEffect, useRef, useState } from 'react'
import { Megaphone } from 'lucide-react'
import { errorToast } from '../lib/toasts.js'
import { useWrites } from '../lib/writes.js'
import { eventStream } from '../lib/eventStream.js'
import { useLatencies, useTranscript } from '../lib/eventHooks.js'
import { useReducedMotion } from '../lib/media.js'
import { openOverlay } from '../lib/uiFlags.js'
import { useStatus } from '../data/StatusProvider.jsx'
import { clockSeconds } from '../format/time.js'
import { hasOverlay } from '../shell/overlays.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { Button } from '../ui/Button.jsx'
import { Pill } from '../ui/Pill.jsx'
import { inputClass } from '../ui/controls.jsx'
import { voiceBridge } from '../voice/useDesktopVoice.js'
import { AnswerTimes, DeviceChips, LevelBar, StateHeading, ThisComputerRow } from '../voice/VoiceParts.jsx'
import { chosenDevice, conversationRows, knownState, STATES } from '../voice/voiceText.js'
import '../voice/voice.css'

function Conversation({ rows }) {
  const reduced = useReducedMotion()
  const end = useRef(null)
  const manyDevices = new Set(rows.map((r) => r.device).filter(Boolean)).size > 1
  const lastKey = rows[rows.length - 1]?.key
  // Rows there when the page opens are not new: the page opens at its top.
  const opened = useRef(lastKey)
  useEffect(() => {
    if (lastKey && lastKey !== opened.current) end.current?.scrollIntoView?.({ behavior: reduced ? 'auto' : 'smooth', block: 'end' })
  }, [lastKey, reduced])
  if (!rows.length) return <p className="py-6 text-ui text-muted">Nothing said yet. Say “Hey Qev” near a device, or type below.</p>
  return (
    <ol className="flex flex-col gap-3" aria-label="Conversation">
      {rows.map((r) => (
        <li key={r.key} className="flex gap-3" data-testid="conversation-row">
          <span className="w-20 shrink-0 pt-0.5 text-meta text-faint">{Number.isFinite(Number(r.at)) ? clockSeconds(Number(r.at)) : ''}</span>
          <div className="min-w-0 flex-1">
            <p className={`text-body ${r.kind === 'note' ? 'text-muted italic' : 'text-ink'}`}>
              {r.who && <span className="mr-1 font-semibold">{r.who}</span>}
              {r.who && ' '}
              {r.text}
            </p>
            {(r.tags.length > 0 || (manyDevices && r.device)) && (
              <p className="mt-1 flex flex-wrap items-center gap-1.5">
                {r.tags.map((t) => (
                  <Pill key={t}>{t}</Pill>
                ))}
                {manyDevices && r.device && <span className="text-meta text-faint">{r.device}</span>}
              </p>
            )}
            {r.latency != null && <p className="mt-0.5 text-meta text-faint">{r.latency.toFixed(1)} s to answer</p>}
          </div>
        </li>
      ))}
      <li ref={end} aria-hidden="true" />
    </ol>
  )
}

function AskBox({ device }) {
  const [text, setText] = useState('')
  const write = useWrites()
  const ask = useSingleFlight(async () => {
    const asked = text.trim()
    if (!asked) return
    setText('')
    try {
      await write({ path: '/api/chat', body: device ? { text: asked, device: device.name } : { text: asked } })
    } catch (err) {
      setText((now) => now || asked)
      errorToast(err, "Couldn't send")
    }
  })
  return (
    <form
      className="flex gap-2"
      onSubmit={(e) => {
        e.preventDefault()
        ask()
      }}
    >
      <input
        aria-label={device ? `Type to Qev on ${device.name}` : 'Type to Qev (it answers here in text)'}
        placeholder={device ? `Type to Qev on ${device.name}` : 'Type to Qev (it answers here in text)'}
        value={text}
        onChange={(e) => setText(e.target.value)}
        className={inputClass}
      />
      <Button type="submit" kind="primary" disabled={!text.trim()} className="shrink-0">
        Ask Qev
      </Button>
    </form>
  )
}

export default function VoiceView() {
  const { devices } = useStatus()
  const transcript = useTranscript()
  const latencies = useLatencies()
  const [picked, setPicked] = useState(null)
  const device = chosenDevice(devices, picked)
  const state = device ? knownState(device.state) : null
  const rows = conversationRows(transcript)
  const hint = device
    ? STATES[state].hint
    : voiceBridge()
      ? 'No Qev device is connected. Turn on listening for “Hey Qev” on this computer, or start a satellite.'
      : 'No Qev device is connected. Start the Mac client or a satellite and it shows up here.'

  return (
    <ViewFrame
      title="Voice"
      width="reading"
      actions={
        hasOverlay('announce') && (
          <Button kind="ghost" onClick={() => openOverlay('announce')}>
            <Megaphone size={14} aria-hidden="true" />
            Announce
          </Button>
        )
      }
      footer={<AskBox device={device} />}
    >
      <ThisComputerRow />
      <StateHeading device={device} />
      <LevelBar state={state ?? 'sleeping'} />
      <p className="mt-3 text-body text-muted" data-testid="voice-hint">
        {hint}
      </p>
      {devices.length > 0 && <DeviceChips devices={devices} chosen={device} onChoose={setPicked} />}
      <AnswerTimes latencies={latencies} />
      <section className="mt-8" aria-label="Conversation section">
        <div className="mb-2 flex items-center justify-between">
          <h3 className="text-caption font-medium tracking-wide text-faint uppercase">Conversation</h3>
          {rows.length > 0 && (
            <Button kind="ghost" onClick={() => eventStream.clearTranscript()}>
              Clear view
            </Button>
          )}
        </div>
        <Conversation rows={rows} />
      </section>
    </ViewFrame>
  )
}
