import { useEffect, useRef, useState } from 'react'
import { Link } from 'react-router'
import { isDesktop } from '../../app/host.js'
import { useLists } from '../../data/ListsProvider.jsx'
import { asText } from '../../lib/values.js'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Segmented } from '../../ui/controls.jsx'
import { ViewSkeleton } from '../../ui/Skeleton.jsx'
import { useNarrow } from '../../ui/useNarrow.js'
import { useLiveView } from './live/LiveView.jsx'
import { computerStatus, isDirect, isReady, osLabel } from './labels.js'
import { DetailsTab } from './DetailsTab.jsx'
import { TasksTab } from './TasksTab.jsx'
import { ThisComputerPanel } from './ThisComputerPanel.jsx'
import { useThisComputer } from './useThisComputer.js'

const MISSING_WAIT_MS = 1500

function Crumb({ name }) {
  return (
    <span className="flex min-w-0 items-center gap-1.5">
      <Link to="/computers" className="text-muted hover:text-ink">
        Computers
      </Link>
      <span className="text-faint">/</span>
      <span className="truncate">{name}</span>
    </span>
  )
}

function Tabs({ computer, name, thisStatus }) {
  const [tab, setTab] = useState('tasks')
  return (
    <div className="flex flex-col gap-4 p-4">
      <Segmented
        label="Computer"
        value={tab}
        onChange={setTab}
        options={[
          { value: 'tasks', label: 'Tasks' },
          { value: 'details', label: 'Details' },
        ]}
      />
      {tab === 'tasks' ? <TasksTab computer={computer} name={name} /> : <DetailsTab computer={computer} name={name} thisStatus={thisStatus} />}
    </div>
  )
}

function ComputerDetail({ computer, thisStatus }) {
  const narrow = useNarrow()
  const name = thisStatus ? `${asText(thisStatus.name) || computer.name} (this computer)` : computer.name
  const plainName = computer.name
  const { toolbar, screen } = useLiveView(computer, plainName)
  const { label, tone } = computerStatus(computer)
  const viewers = Number(computer.viewers) || 0
  const kind = isDirect(computer) ? 'Direct (cua computer-server)' : 'Orvel Agent desktop app'
  const tabs = <Tabs key={computer.id} computer={computer} name={plainName} thisStatus={thisStatus} />

  return (
    <ViewFrame title={<Crumb name={name} />} width="full" actions={narrow ? null : toolbar} rail={tabs} railWidth={380}>
      <div className="flex min-h-[calc(100vh-7.5rem)] flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2 text-meta text-muted">
          <Pill tone={tone} dot>
            {label}
          </Pill>
          <span>{`${osLabel(computer.os)} · ${kind}${viewers > 0 ? ` · ${viewers} watching` : ''}`}</span>
        </div>
        {!isReady(computer) && computer.status_detail && (
          <p role="note" className="rounded-card bg-tint-busy px-3 py-2 text-meta text-tint-busy-ink">
            {computer.status_detail}
          </p>
        )}
        {narrow && toolbar}
        <div className="flex min-h-[320px] flex-1 flex-col overflow-hidden rounded-card">{screen}</div>
        {narrow && tabs}
      </div>
    </ViewFrame>
  )
}

// /computers/:id — this computer's panel alone for "this", else the computer's page.
export function ComputerPage({ id }) {
  const { computers, loaded, failed, refreshComputers } = useLists()
  const thisStatus = useThisComputer()
  const [waited, setWaited] = useState(false)
  // Only a list that loaded can say the computer is gone: after a failed reload the page
  // goes on with the computer as the last good list had it.
  const known = useRef({ id: null, computer: null })
  if (!failed.computers) known.current = { id, computer: computers.find((c) => c.id === id) ?? null }
  const computer = known.current.id === id ? known.current.computer : null

  useEffect(() => {
    setWaited(false)
    const t = setTimeout(() => setWaited(true), MISSING_WAIT_MS)
    return () => clearTimeout(t)
  }, [id])

  if (id === 'this' && isDesktop()) {
    return (
      <ViewFrame title="Computers / This computer" width="settings">
        <ThisComputerPanel status={thisStatus} />
      </ViewFrame>
    )
  }
  if (!computer && failed.computers) {
    return (
      <ViewFrame title={<Crumb name="Computer" />}>
        <LoadError what="computers" error={failed.computers} onRetry={refreshComputers} />
      </ViewFrame>
    )
  }
  if (!computer) {
    if (!waited && !(loaded.computers && computers.length)) return <ViewSkeleton />
    return (
      <ViewFrame title={<Crumb name="Computer" />}>
        <EmptyState title="This computer isn't connected to Qev any more." />
      </ViewFrame>
    )
  }
  const mine = isDesktop() && thisStatus && asText(thisStatus.computerId) === id ? thisStatus : null
  return <ComputerDetail computer={computer} thisStatus={mine} />
}
