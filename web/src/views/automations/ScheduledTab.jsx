import { useEffect, useMemo, useState } from 'react'
import { AlarmClock, Bell, ListChecks, MoreHorizontal, Pause, Play, Timer, Zap } from 'lucide-react'
import { KEYS, usePersisted } from '../../data/storage.js'
import { comingLabel, stopwatch } from '../../format/time.js'
import { useDebouncedEvents } from '../../lib/eventHooks.js'
import { useResource } from '../../lib/resource.js'
import { useNow } from '../../lib/timing.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { Button, IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Menu } from '../../ui/Menu.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { Segmented } from '../../ui/controls.jsx'
import { useNarrow } from '../../ui/useNarrow.js'
import { ScheduleDialog } from './ScheduleDialog.jsx'
import { GroupHeading, Section } from './Section.jsx'
import { dueTime, groupItems, isKind, kindOf, repeatKind, repeatLabel } from './schedule.js'

const ICON = { timer: Timer, alarm: AlarmClock, reminder: Bell, task: ListChecks }
const GROUPINGS = [
  { value: 'upcoming', label: 'Upcoming' },
  { value: 'kind', label: 'By kind' },
]

function nextMidnight(now) {
  const d = new Date(now * 1000)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime() / 1000
}

const titleOf = (item) => item.what || (item.kind === 'timer' ? 'Timer' : kindOf(item).label)

function useSchedule() {
  const res = useResource('/api/schedule')
  // Remaining seconds count from when the list came.
  const [arrived, setArrived] = useState(() => Date.now() / 1000)
  useEffect(() => setArrived(Date.now() / 1000), [res.data])
  useDebouncedEvents(['schedule', 'scheduled_fired'], res.refresh)
  return { ...res, items: res.data ?? null, arrived }
}

export function ScheduledTab({ asked, dropNew }) {
  const { items, error, refresh, arrived } = useSchedule()
  const [grouping, setGrouping] = usePersisted(KEYS.scheduleView, 'upcoming')
  const [dialog, setDialog] = useState(null) // {kind} for a new item, {item} to edit
  const now = useNow(1000)
  const write = useWrites()

  useEffect(() => {
    if (!asked) return
    if (isKind(asked)) setDialog({ kind: asked })
    dropNew()
  }, [asked])

  const mode = grouping === 'kind' ? 'kind' : 'upcoming'
  const groups = useMemo(() => (items ? groupItems(items, mode, { arrived, midnight: nextMidnight(Date.now() / 1000) }) : []), [items, mode, arrived])

  let body
  if (error) body = <LoadError what="the schedule" error={error} onRetry={refresh} />
  else if (!items) body = <Skeleton lines={4} label="Loading the schedule" />
  else if (!items.length)
    body = (
      <EmptyState
        title="The calendar is clear."
        action={<Button onClick={() => setDialog({ kind: 'reminder' })}>Schedule something</Button>}
        text="Or just say it: “remind me at 6 to call the supplier”, “set a 10 minute timer”, or “every weekday at 8 give me a briefing”."
      />
    )
  else
    body = groups.map((g) => (
      <div key={g.key} className="flex flex-col gap-1">
        <GroupHeading>{`${g.label} · ${g.items.length}`}</GroupHeading>
        <ul className="flex flex-col divide-y divide-hairline">
          {g.items.map((item) => (
            <ScheduleRow key={item.id} item={item} due={dueTime(item, arrived)} now={now} upcoming={mode === 'upcoming'} onEdit={() => setDialog({ item })} reload={refresh} write={write} />
          ))}
        </ul>
      </div>
    ))

  return (
    <Section title="Schedule" description="Timers, alarms, reminders, and tasks Qev runs at a set time.">
      <Segmented label="Group by" options={GROUPINGS} value={mode} onChange={setGrouping} />
      {body}
      {dialog && (
        <ScheduleDialog
          kind={dialog.kind}
          item={dialog.item}
          onClose={() => setDialog(null)}
          onDone={() => {
            setDialog(null)
            refresh()
          }}
        />
      )}
    </Section>
  )
}

function ScheduleRow({ item, due, now, upcoming, onEdit, reload, write }) {
  const narrow = useNarrow()
  const kind = kindOf(item)
  const Icon = ICON[item.kind] ?? Bell
  const title = titleOf(item)
  const paused = item.paused
  const repeating = repeatKind(item) !== 'none'
  const meta = [due != null ? comingLabel(due) : item.when]
  const rl = repeatLabel(item)
  if (rl) meta.push(rl)
  if (upcoming) meta.push(kind.label)
  if (item.channel && item.channel !== 'panel' && item.channel !== 'voice') meta.push(`via ${item.channel}`)

  // One request per action at a time: a second press while it runs sends nothing.
  const act = async (request, done) => {
    try {
      await write(request)
      toast(done)
    } catch (err) {
      errorToast(err)
    }
    reload()
  }
  const id = encodeURIComponent(item.id)
  const runNow = () => act({ path: `/api/schedule/${id}/run` }, 'Running it now')
  const togglePause = () => act({ key: `schedule:${id}:paused`, method: 'PATCH', path: `/api/schedule/${id}`, body: { paused: !paused } }, paused ? 'Resumed' : 'Paused')
  const remove = async () => {
    const ok = await confirm({
      title: `Delete this ${kind.label.toLowerCase()}?`,
      body: item.what ? `“${item.what}”` : undefined,
      confirm: 'Delete',
      danger: true,
    })
    if (ok) act({ method: 'DELETE', path: `/api/schedule/${id}` }, 'Deleted')
  }

  let right = null
  if (paused) right = <Pill>Paused</Pill>
  else if (item.kind === 'timer' && due != null) {
    const left = Math.max(0, Math.floor(due - now))
    right = (
      <span className="font-mono text-ui tabular-nums" aria-label={`${left} seconds left`}>
        {stopwatch(left)}
      </span>
    )
  } else if (due != null && due - now > 0 && due - now < 3600) right = <span className="text-meta text-muted">{`in ${Math.ceil((due - now) / 60)} min`}</span>

  return (
    <li className={`flex items-center gap-3 py-2.5 ${paused ? 'opacity-55' : ''}`} data-testid="schedule-row">
      <Icon size={16} aria-hidden="true" className="shrink-0 text-muted" />
      <div className="min-w-0 flex-1">
        <p className="truncate text-body">{title}</p>
        <p className="truncate text-meta text-muted">{meta.filter(Boolean).join(' · ')}</p>
      </div>
      {right}
      {!narrow && (
        <>
          <IconButton label="Run now" icon={Zap} onClick={runNow} />
          {(repeating || paused) && <IconButton label={paused ? 'Resume' : 'Pause'} icon={paused ? Play : Pause} onClick={togglePause} />}
        </>
      )}
      <Menu
        label={`Actions for ${title}`}
        align="end"
        items={[
          { label: 'Run now', onSelect: runNow },
          { label: paused ? 'Resume' : 'Pause', onSelect: togglePause },
          { label: 'Edit', onSelect: onEdit },
          '-',
          { label: 'Delete', danger: true, onSelect: remove },
        ]}
        trigger={(props) => <IconButton {...props} label="More actions" icon={MoreHorizontal} />}
      />
    </li>
  )
}
