import { useEffect, useRef, useState } from 'react'
import { Bot, Cloud, Globe, Laptop, MonitorSmartphone, Send, Smartphone, Wifi, WifiOff } from 'lucide-react'
import { usePresence, useStreamStatus } from '../lib/eventHooks.js'
import { clientId } from '../lib/identity.js'
import { plural } from '../format/text.js'
import { useLayer } from '../ui/layers.js'
import { StatusDot } from '../ui/Pill.jsx'
import { kindLabel, kindsPresent, surfaceList } from './presence.js'

const ICON = { cloud: Cloud, desktop: Laptop, web: Globe, mobile: Smartphone, voice: Bot, computer: MonitorSmartphone, telegram: Send }
const DOT = { busy: 'live', online: 'ok', offline: 'idle' }

// The event stream's state and where Qev is connected. In the collapsed rail, one icon
// carries the state; its tooltip and its list name the places.
export function Presence({ collapsed = false }) {
  const status = useStreamStatus()
  const presence = usePresence()
  const [open, setOpen] = useState(false)
  const root = useRef(null)
  const live = status === 'live'

  useEffect(() => {
    if (!open) return undefined
    const onDown = (e) => !root.current?.contains(e.target) && setOpen(false)
    document.addEventListener('pointerdown', onDown)
    return () => document.removeEventListener('pointerdown', onDown)
  }, [open])

  const surfaces = live ? surfaceList(presence) : []
  const kinds = kindsPresent(surfaces)
  const panel = open && kinds.length > 0 && <PresencePanel surfaces={surfaces} onClose={() => setOpen(false)} />
  const toggle = () => setOpen((v) => !v)

  if (collapsed) {
    const state = live ? 'Connected' : 'Reconnecting'
    const StateIcon = live ? Wifi : WifiOff
    const badge = (
      <span role="img" aria-label={state} title={state} data-testid="connection-state" className="relative flex">
        <StateIcon size={15} className={live ? 'text-muted' : 'text-danger'} aria-hidden="true" />
        <StatusDot tone={live ? 'ok' : 'alert'} pulse={!live} className="absolute -right-0.5 -bottom-0.5 size-1.5" />
      </span>
    )
    return (
      <div ref={root} className="relative flex justify-center py-1">
        {kinds.length > 0 ? (
          <button
            type="button"
            onClick={toggle}
            title={[state, ...kinds.map((k) => k.line)].join('\n')}
            aria-label="Where Qev is connected"
            className="rounded-control p-1.5 hover:bg-hover"
          >
            {badge}
          </button>
        ) : (
          <span className="p-1.5">{badge}</span>
        )}
        {panel}
      </div>
    )
  }

  if (!live) {
    return (
      <span className="flex items-center gap-1.5 text-meta text-danger" data-testid="connection-state">
        <StatusDot tone="alert" pulse />
        Reconnecting
      </span>
    )
  }

  return (
    <div ref={root} className="relative flex items-center gap-2">
      <span className="flex items-center gap-1.5 text-meta text-muted" data-testid="connection-state">
        <StatusDot tone="ok" />
        Connected
      </span>
      {kinds.length > 0 && (
        <button
          type="button"
          onClick={toggle}
          title={kinds.map((k) => k.line).join('\n')}
          aria-label="Where Qev is connected"
          className="flex items-center gap-1 rounded-control px-1 py-0.5 hover:bg-hover"
        >
          {kinds.map(({ kind, tone }) => {
            const Icon = ICON[kind]
            return (
              <span key={kind} className="relative">
                <Icon size={13} className="text-muted" aria-hidden="true" />
                <StatusDot tone={DOT[tone]} pulse={tone === 'busy'} className="absolute -right-0.5 -bottom-0.5 size-1.5" />
              </span>
            )
          })}
        </button>
      )}
      {panel}
    </div>
  )
}

function PresencePanel({ surfaces, onClose }) {
  const node = useRef(null)
  useLayer({ node, onClose })
  const me = clientId()
  return (
    <div ref={node} role="dialog" aria-label="Where Qev is connected" className="absolute bottom-full left-0 z-40 mb-2 w-64 rounded-card border border-hairline bg-raised p-3 shadow-lg">
      <p className="text-ui font-semibold">Where Qev is connected</p>
      <p className="mb-2 text-meta text-muted">{plural(surfaces.filter((s) => s.online).length, 'place')} in sync right now</p>
      <ul className="flex flex-col gap-1.5">
        {surfaces.map((s, i) => {
          const label = kindLabel(s.kind)
          const sub = [s.name !== label ? label : '', s.kind !== 'cloud' ? s.detail : ''].filter(Boolean).join(' · ')
          return (
            <li key={`${s.kind}-${s.id}-${i}`} className="flex items-start gap-2">
              <StatusDot tone={s.busy ? 'live' : s.online ? 'ok' : 'idle'} pulse={s.busy} label={s.busy ? 'Busy' : s.online ? 'Online' : 'Offline'} className="mt-1.5" />
              <span className="min-w-0">
                <span className="block truncate text-ui">
                  {s.name}
                  {me && s.id === me ? ' · this one' : ''}
                </span>
                {sub && <span className="block truncate text-meta text-muted">{sub}</span>}
              </span>
            </li>
          )
        })}
      </ul>
    </div>
  )
}
