import { useState } from 'react'
import { Link } from 'react-router'
import { Monitor, Plus } from 'lucide-react'
import { isDesktop } from '../../app/host.js'
import { useLists } from '../../data/ListsProvider.jsx'
import { platformWords } from '../../lib/platformWords.js'
import { useImageUrl } from '../../lib/images.js'
import { apiPath } from '../../lib/urls.js'
import { asText, isObject } from '../../lib/values.js'
import { useNow } from '../../lib/timing.js'
import { relative } from '../../format/time.js'
import { computerPlace } from '../../nav/places.js'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { Button } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { AddComputerDialog } from './AddComputerDialog.jsx'
import { computerStatus, isDirect, isReady, osLabel } from './labels.js'
import { useThisComputer } from './useThisComputer.js'

// This computer's line on its card.
function thisLine(status) {
  if (!status) return 'Checking…'
  if (isObject(status.activity)) return ` Qev is using it: ${asText(status.activity.detail)}`
  if (status.sharing) return status.linked ? 'Shared with Qev' : asText(status.linkError) || 'Sharing, not connected yet'
  return ' Not shared. Share it so Qev can see and use it.'
}

// The page of this computer: its registered record once the brain knows it and it is linked.
export function thisComputerPlace(status, computers) {
  const id = asText(status?.computerId)
  return id && status?.linked && computers.some((c) => c.id === id) ? computerPlace(id) : '/computers/this'
}

function ThisComputerCard({ status, computers }) {
  return (
    <Link
      to={thisComputerPlace(status, computers)}
      data-testid="this-computer-card"
      data-tour="this-computer"
      className="flex items-center gap-3 rounded-card border border-hairline bg-surface p-4 hover:bg-hover"
    >
      <Monitor size={20} className="text-muted" aria-hidden="true" />
      <div className="min-w-0">
        <p className="text-ui font-semibold">{`This computer · ${asText(status?.name)}`}</p>
        <p className="text-meta text-muted">{thisLine(status)}</p>
      </div>
    </Link>
  )
}

function Preview({ computer, minute }) {
  const screen = computer.screen?.width > 0 && computer.screen.height > 0 ? computer.screen : null
  const show = computer.online === true && isReady(computer)
  // The picture comes with the bearer header, never with the access code in its address.
  const { url, error } = useImageUrl(show ? apiPath`/api/computers/${computer.id}/screenshot` : null, { max: 640, t: minute })
  let body
  if (!computer.online) body = 'Offline'
  else if (error) body = 'No preview'
  else if (url) body = <img src={url} alt={`Screen of ${computer.name}`} className="h-full w-full object-cover" />
  else body = null
  return (
    <div
      className="flex items-center justify-center overflow-hidden rounded-t-card bg-sunken text-meta text-faint"
      style={{ aspectRatio: screen ? `${screen.width} / ${screen.height}` : '16 / 10' }}
    >
      {body}
    </div>
  )
}

function ComputerCard({ computer, now, minute }) {
  const { label, tone } = computerStatus(computer)
  const screen = computer.screen?.width > 0 ? computer.screen : null
  const seen = !computer.online && Number(computer.last_seen) > 0 ? ` · seen ${relative(Number(computer.last_seen), now)}` : ''
  const kind = isDirect(computer) ? 'Direct' : 'Desktop app'
  const viewers = Number(computer.viewers) || 0
  const running = computer.busy?.instruction
  return (
    <li>
      <Link to={computerPlace(computer.id)} className="flex h-full flex-col rounded-card border border-hairline bg-surface hover:bg-hover" data-testid="computer-card">
        <Preview computer={computer} minute={minute} />
        <div className="flex flex-col gap-1 p-3">
          <div className="flex items-center gap-2">
            <p className="min-w-0 flex-1 truncate text-ui font-semibold">{computer.name}</p>
            <Pill tone={tone} dot>
              {label}
            </Pill>
          </div>
          <p className="text-meta text-muted">{`${osLabel(computer.os)} · ${kind}${screen ? ` · ${screen.width}×${screen.height}` : ''}${seen}`}</p>
          {viewers > 0 && <p className="text-meta text-muted">{`${viewers} watching`}</p>}
          {running && <p className="truncate text-meta text-ink-2">{`“${running}”`}</p>}
          {!isReady(computer) && computer.status_detail && <p className="text-meta text-warning">{computer.status_detail}</p>}
        </div>
      </Link>
    </li>
  )
}

export function ComputersList() {
  const { computers, loaded, failed, refreshComputers } = useLists()
  const thisStatus = useThisComputer()
  const desktopHost = isDesktop()
  const [adding, setAdding] = useState(false)
  const now = useNow(30000)
  const minute = Math.floor(now / 60)
  const words = platformWords()

  // This computer first, then the brain's order.
  const thisId = asText(thisStatus?.computerId)
  const ordered = thisId ? [...computers.filter((c) => c.id === thisId), ...computers.filter((c) => c.id !== thisId)] : computers

  let list
  if (!loaded.computers) list = <Skeleton lines={3} label="Loading computers" />
  else if (failed.computers && !ordered.length) list = <LoadError what="computers" error={failed.computers} onRetry={refreshComputers} />
  else if (!ordered.length) {
    list = (
      <EmptyState
        icon={Monitor}
        title="No computers yet"
        text={`Share ${words.yourComputer} with Qev from the Orvel Agent desktop app, or use “Add computer” for a virtual machine running cua computer-server.`}
      />
    )
  } else {
    list = (
      <ul className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-3">
        {ordered.map((c) => (
          <ComputerCard key={c.id} computer={c} now={now} minute={minute} />
        ))}
      </ul>
    )
  }

  return (
    <ViewFrame
      title="Computers"
      width="full"
      actions={
        <Button onClick={() => setAdding(true)}>
          <Plus size={14} aria-hidden="true" />
          Add computer
        </Button>
      }
    >
      <div className="mx-auto flex max-w-[1100px] flex-col gap-6">
        <p className="text-body text-muted">Watch and use your computers from here, or give Qev a task to carry out on one.</p>
        {desktopHost && <ThisComputerCard status={thisStatus} computers={computers} />}
        <section>
          <h2 className="mb-2 text-caption font-medium tracking-wide text-faint uppercase">Your computers</h2>
          {list}
        </section>
      </div>
      {adding && <AddComputerDialog onClose={() => setAdding(false)} />}
    </ViewFrame>
  )
}
