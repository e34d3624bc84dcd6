import { useMemo, useState } from 'react'
import { KEYS, usePersisted } from '../../data/storage.js'
import { clock, dateTime } from '../../format/time.js'
import { useHistory } from '../../lib/eventHooks.js'
import { SearchBox, Segmented } from '../../ui/controls.jsx'
import { EmptyState } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { EVENT_FILTERS, eventRows, typeLabel } from './activityLines.js'
import { LogsTab } from './parts/LogsTab.jsx'

const TABS = [
  { value: 'events', label: 'Events' },
  { value: 'logs', label: 'Logs' },
]
const FILTER_CHOICES = EVENT_FILTERS.map((f) => ({ value: f.id, label: f.label }))

export default function ActivitySection() {
  const [stored, setTab] = usePersisted(KEYS.activityTab, 'events')
  const tab = stored === 'logs' ? 'logs' : 'events'
  return (
    <div className="flex flex-col gap-4">
      <p className="text-ui text-muted">{"Everything Qev has been doing: live events since you opened the app, and the brain's own logs."}</p>
      <Segmented label="Show" options={TABS} value={tab} onChange={setTab} />
      {tab === 'events' ? <EventsTab /> : <LogsTab />}
    </div>
  )
}

function EventsTab() {
  const history = useHistory()
  const [filter, setFilter] = useState('all')
  const [query, setQuery] = useState('')
  const rows = useMemo(() => eventRows(history, filter, query), [history, filter, query])
  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <div className="max-w-full overflow-x-auto">
          <Segmented label="Filter" options={FILTER_CHOICES} value={filter} onChange={setFilter} />
        </div>
        <SearchBox className="min-w-40 flex-1" value={query} onChange={setQuery} placeholder="Search events" />
      </div>
      {rows.length === 0 ? (
        history.length ? (
          <EmptyState title="No events match" text="Try another filter." />
        ) : (
          <EmptyState title="Quiet so far" text="Events appear here live as Qev hears, answers, and works." />
        )
      ) : (
        <ul aria-label="Events" className="flex flex-col">
          {rows.map(({ event, text }, i) => (
            <li key={`${event.type}-${event.at}-${i}`} className="flex items-baseline gap-3 border-b border-hairline py-2 text-ui last:border-b-0">
              <time className="shrink-0 text-meta text-faint tabular-nums" title={dateTime(event.at)}>
                {clock(event.at)}
              </time>
              <Pill>{typeLabel(event.type)}</Pill>
              <span className="min-w-0 flex-1 break-words text-ink">{text}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  )
}
