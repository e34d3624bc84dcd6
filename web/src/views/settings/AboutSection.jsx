import { useStatus } from '../../data/StatusProvider.jsx'
import { plural } from '../../format/text.js'
import { dateTime, duration } from '../../format/time.js'
import { desktop, signOut } from '../../lib/connection.js'
import { Button } from '../../ui/Button.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { StatusDot } from '../../ui/Pill.jsx'
import { Block } from './controls/Block.jsx'
import { serviceLabel } from './usageChart.js'

const WEB_VERSION = '1.5.1'

const given = (v) => v != null && v !== ''

// The rows of "About": a row whose value is missing is left out.
export function aboutRows(system, bridge) {
  const s = system ?? {}
  const count = (v) => (Number.isFinite(v) ? v : 0)
  const version = typeof bridge?.version === 'string' && bridge.version ? ` · desktop ${bridge.version}` : ''
  const rows = [
    ['Orvel Agent', `web ${WEB_VERSION}${bridge ? version : ''}`],
    ['Qev brain', given(s.version) ? String(s.version) : '–'],
    ['Running for', Number.isFinite(s.uptime_seconds) ? `${duration(s.uptime_seconds)}${Number.isFinite(s.started) ? ` · since ${dateTime(s.started)}` : ''}` : null],
    ['Address', given(s.public_url) ? String(s.public_url) : null],
    ['Owner', given(s.owner) ? String(s.owner) : null],
    ['Time zone', given(s.timezone) ? `${s.timezone}${given(s.city) ? ` · ${s.city}` : ''}` : null],
    ['Connected', system ? `${plural(count(s.devices), 'device')} · ${plural(count(s.computers), 'computer')}` : null],
  ]
  return rows.filter(([, v]) => v != null)
}

export default function AboutSection() {
  const { system } = useStatus()
  const bridge = desktop()
  const services = system && Object.entries(system.services)
  const leave = async () => {
    const ok = await confirm({ title: 'Sign out?', body: "You'll need the access code to sign in again.", confirm: 'Sign out', danger: true })
    if (ok) signOut()
  }
  return (
    <>
      {!bridge && (
        <Block id="connection" caption="Connection">
          <div className="flex items-center gap-3">
            <div className="min-w-0 flex-1">
              <p className="text-ui text-ink">Signed in to this brain</p>
              <p className="text-meta text-muted">{window.location.host}</p>
            </div>
            <Button onClick={leave}>Sign out</Button>
          </div>
        </Block>
      )}
      <Block id="about" caption="About">
        <dl className="grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-ui">
          {aboutRows(system, bridge).map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-muted">{label}</dt>
              <dd className="min-w-0 break-words text-ink">{value}</dd>
            </div>
          ))}
        </dl>
      </Block>
      <Block id="services" caption="Services">
        {services ? (
          <ul className="flex flex-col gap-2 text-ui">
            {services.map(([key, on]) => (
              <li key={key} className="flex items-center gap-2">
                <StatusDot tone={on ? 'ok' : 'idle'} />
                <span className="text-ink">{serviceLabel(key)}</span>
                <span className="text-muted">{on ? 'set up' : 'not set up'}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="text-ui text-muted">{"This brain doesn't report system details."}</p>
        )}
      </Block>
    </>
  )
}
