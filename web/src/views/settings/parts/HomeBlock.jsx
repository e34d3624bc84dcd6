import { useCallback } from 'react'
import { useStatus } from '../../../data/StatusProvider.jsx'
import { KEYS, usePersisted } from '../../../data/storage.js'
import { useDebouncedEvents } from '../../../lib/eventHooks.js'
import { useResource } from '../../../lib/resource.js'
import { usePoller } from '../../../lib/timing.js'
import { Button } from '../../../ui/Button.jsx'
import { Segmented } from '../../../ui/controls.jsx'
import { EmptyState } from '../../../ui/EmptyState.jsx'
import { StatusDot } from '../../../ui/Pill.jsx'
import { Block } from '../controls/Block.jsx'
import { areaLabel, domainLabel, entityView, groupEntities } from '../homeEntities.js'
import { Loaded } from './Loaded.jsx'

const GROUPINGS = [
  { value: 'room', label: 'By room' },
  { value: 'type', label: 'By type' },
]

// What Qev sees in Home Assistant, kept fresh by polling and by devices' state changes.
export function HomeBlock() {
  const home = useResource('/api/home')
  const { system } = useStatus()
  const [stored, setBy] = usePersisted(KEYS.homeGroup, 'room')
  const by = stored === 'type' ? 'type' : 'room'
  const reload = useCallback(() => home.refresh(), [home.refresh])
  usePoller(reload, 30000)
  useDebouncedEvents(['state'], reload, 2500)
  const entities = home.data ?? []
  const off = system?.services.home_assistant === false

  return (
    <Block id="home" caption="Home Assistant" description="What Qev can see and control in Home Assistant.">
      {entities.length > 0 && (
        <div className="flex items-center justify-between gap-2">
          <Segmented label="Group by" options={GROUPINGS} value={by} onChange={setBy} />
          <Button kind="ghost" onClick={reload}>
            Refresh
          </Button>
        </div>
      )}
      <Loaded resource={home} what="Home Assistant">
        {() =>
          entities.length === 0 ? (
            off ? (
              <EmptyState
                title="Home Assistant isn't connected"
                text="Set HA_URL and HA_TOKEN for the brain (Apps → Services → Home Assistant), then restart it. Qev can then see and control your lights, climate and media."
              />
            ) : (
              <EmptyState title="No devices shared with Qev yet" text="In Home Assistant, open Settings → Voice assistants → Expose, and choose what Qev may see and control." />
            )
          ) : (
            groupEntities(entities, by).map((g) => (
              <section key={g.label} aria-label={g.label}>
                <h3 className="mb-1 text-meta font-semibold uppercase tracking-wide text-faint">{g.label}</h3>
                <ul className="grid grid-cols-1 gap-2 wide:grid-cols-2">
                  {g.items.map((e, i) => {
                    const v = entityView(e)
                    return (
                      <li key={i} data-testid="home-entity" data-on={v.on} className="flex items-center gap-2 rounded-control border border-hairline p-2">
                        <StatusDot tone={v.on ? 'live' : 'idle'} />
                        <div className="min-w-0 flex-1">
                          <p className="truncate text-ui text-ink">{v.name}</p>
                          <p className="truncate text-meta text-muted">{by === 'type' ? areaLabel(e) : domainLabel(e.domain)}</p>
                        </div>
                        <div className="text-right">
                          {v.value && <p className="text-ui font-medium text-ink tabular-nums">{v.value}</p>}
                          {v.status && <p className="text-meta text-muted">{v.status}</p>}
                        </div>
                      </li>
                    )
                  })}
                </ul>
              </section>
            ))
          )
        }
      </Loaded>
    </Block>
  )
}
