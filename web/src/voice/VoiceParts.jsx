import { useEffect, useState } from 'react'
import { Link } from 'react-router'
import { useReducedMotion } from '../lib/media.js'
import { useNow } from '../lib/timing.js'
import { relative } from '../format/time.js'
import { StatusDot } from '../ui/Pill.jsx'
import { Switch } from '../ui/controls.jsx'
import { asText } from '../lib/values.js'
import { useDesktopVoice } from './useDesktopVoice.js'
import { chartBars, knownState, levelWidth, median, STATES, voiceStatusLabel } from './voiceText.js'

const HEADING = {
  sleeping: 'text-muted',
  listening: 'voice-listening font-bold text-accent-ink',
  thinking: 'voice-thinking font-bold text-ink',
  speaking: 'font-extrabold text-ink',
}

export function StateHeading({ device }) {
  const state = device ? knownState(device.state) : null
  return (
    <h2 data-testid="voice-state" className={`text-[clamp(4.25rem,11vw,10.5rem)] leading-none tracking-tight ${state ? HEADING[state] : 'text-muted'}`}>
      {state ? (
        <>
          {STATES[state].word}
          <span className="text-accent">.</span>
        </>
      ) : (
        'Offline.'
      )}
    </h2>
  )
}

export function LevelBar({ state }) {
  const reduced = useReducedMotion()
  const [, tick] = useState(0)
  const s = knownState(state)
  const moving = !reduced && s !== 'sleeping'
  useEffect(() => {
    if (!moving) return undefined
    const id = setInterval(() => tick((n) => n + 1), 140)
    return () => clearInterval(id)
  }, [moving])
  const width = levelWidth(s, Date.now(), Math.random, reduced)
  return (
    <div className="mt-5 h-1.5 w-full max-w-md overflow-hidden rounded-full bg-sunken" role="presentation" data-testid="level-bar">
      <div className={`h-full rounded-full transition-[width] duration-150 ${s === 'listening' ? 'bg-accent' : 'bg-prominent'}`} style={{ width: `${width}%` }} />
    </div>
  )
}

const DOT = { listening: ['live', true], sleeping: ['idle', false] }

export function DeviceChips({ devices, chosen, onChoose }) {
  const now = useNow(15000)
  return (
    <div className="mt-6 flex flex-wrap gap-2" aria-label="Devices">
      {devices.map((d) => {
        const state = knownState(d.state)
        const [tone, pulse] = DOT[state] ?? ['busy', false]
        const at = Number(d.connected_at)
        return (
          <button
            key={d.name}
            type="button"
            aria-pressed={chosen?.name === d.name}
            title={Number.isFinite(at) ? `Connected ${relative(at, now)}` : undefined}
            onClick={() => onChoose(d.name)}
            className={`inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-ui ${chosen?.name === d.name ? 'border-prominent bg-surface text-ink' : 'border-hairline text-ink-2 hover:bg-hover'}`}
          >
            <StatusDot tone={tone} pulse={pulse} />
            {d.name}
            <span className="text-muted">· {STATES[state].word.toLowerCase()}</span>
          </button>
        )
      })}
    </div>
  )
}

export function AnswerTimes({ latencies }) {
  const last20 = latencies.slice(-20)
  if (!last20.length) return null
  const m = median(last20)
  const bars = chartBars(last20)
  return (
    <section className="mt-8 flex flex-wrap items-end gap-6" aria-label="Answer times">
      <div>
        <p className="text-title font-semibold text-ink" data-testid="median">Median answer {m.toFixed(1)} s</p>
        <p className="text-ui text-muted">Last {last20[last20.length - 1].toFixed(1)} s</p>
      </div>
      {last20.length >= 2 && (
        <svg viewBox="0 0 280 44" width="280" height="44" role="img" aria-label={`Last ${last20.length} response times`}>
          {bars.map((b, i) => (
            <rect key={i} x={b.x} y={44 - b.height} width={b.width} height={b.height} rx="1" className={i === bars.length - 1 ? 'fill-ink-2' : 'fill-prominent'}>
              <title>{`${b.value.toFixed(2)} s`}</title>
            </rect>
          ))}
        </svg>
      )}
    </section>
  )
}

// The compact row of this computer's voice client on the Voice page (desktop only).
export function ThisComputerRow() {
  const { bridge, status, busy, setEnabled } = useDesktopVoice()
  if (!bridge) return null
  const text = status ? asText(status.error) || (status.external ? 'Running outside the app' : voiceStatusLabel(status).text) : ''
  const enabled = status?.enabled === true
  return (
    <div className="mb-6 flex items-center gap-3 rounded-card border border-hairline bg-surface px-4 py-2.5" data-testid="this-computer-voice">
      <div className="min-w-0 flex-1 text-ui">
        <span className="font-medium text-ink">This computer</span>
        <span className={`ml-2 ${status?.error ? 'text-danger' : 'text-muted'}`}>{text}</span>
        <span className="text-muted"> · </span>
        <Link to="/this-computer" className="text-accent-ink underline underline-offset-2">
          More
        </Link>
      </div>
      <Switch
        label="Listen for “Hey Qev” on this computer"
        checked={enabled}
        disabled={!status || busy || (!enabled && (status.available === false || status.external === true))}
        onChange={setEnabled}
      />
    </div>
  )
}
