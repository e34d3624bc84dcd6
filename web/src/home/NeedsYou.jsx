import { useSingleFlight } from '../lib/singleFlight.js'
import { useState } from 'react'
import { useNavigate } from 'react-router'
import { apiPath } from '../lib/urls.js'
import { afterSent } from '../lib/writes.js'
import { errorToast, toast } from '../lib/toasts.js'
import { useLists } from '../data/ListsProvider.jsx'
import { codeAgentPlace, computerPlace } from '../nav/places.js'
import { Button } from '../ui/Button.jsx'
import { StatusDot } from '../ui/Pill.jsx'
import { inputClass } from '../ui/controls.jsx'

function useAct() {
  const [busy, setBusy] = useState(false)
  const run = useSingleFlight(async (fn) => {
    setBusy(true)
    try {
      await fn()
    } finally {
      setBusy(false)
    }
  })
  return [busy, run]
}

function ApprovalActions({ item, write }) {
  const { refreshApprovals } = useLists()
  const [busy, run] = useAct()
  const answer = (approve) =>
    run(async () => {
      try {
        const result = await write({ key: `approval:${item.id}`, path: apiPath`/api/approvals/${item.id}/${approve ? 'approve' : 'deny'}` })
        if (!approve) toast("Denied. Qev won't do it.")
        else if (result?.done === false) toast("Approved, but it didn't go through")
        else toast('Approved. Qev did it.', { tone: 'ok' })
      } catch (err) {
        errorToast(err, approve ? "Couldn't approve" : "Couldn't deny")
      }
      refreshApprovals()
    })
  return (
    <>
      <Button disabled={busy} onClick={() => answer(false)}>
        Deny
      </Button>
      <Button kind="primary" disabled={busy} onClick={() => answer(true)}>
        Approve
      </Button>
    </>
  )
}

function RunAnswer({ item, write }) {
  const { refreshAll, refreshChats, refreshCode, refreshApprovals } = useLists()
  const [text, setText] = useState('')
  const [busy, run] = useAct()
  const reply = () =>
    run(async () => {
      const typed = text
      const answer = typed.trim()
      if (!answer) return
      try {
        await write({ path: apiPath`/api/computer-runs/${item.id}/reply`, body: { text: answer } })
        toast('Sent to Qev', { tone: 'ok' })
        setText((now) => afterSent(now, typed))
      } catch (err) {
        errorToast(err, "Couldn't send")
      }
      refreshAll()
      refreshChats()
      refreshCode()
      refreshApprovals()
    })
  return (
    <form
      className="mt-2 flex gap-2"
      onSubmit={(e) => {
        e.preventDefault()
        reply()
      }}
    >
      <input aria-label="Your answer" placeholder="Your answer" value={text} onChange={(e) => setText(e.target.value)} className={`${inputClass} h-8`} />
      <Button type="submit" kind="primary" busy={busy} disabled={!text.trim()}>
        Reply
      </Button>
    </form>
  )
}

function Actions({ item, write }) {
  const navigate = useNavigate()
  const { dismissTask, clearInbox } = useLists()
  const open = (to, label = 'Open') => <Button onClick={() => navigate(to)}>{label}</Button>
  switch (item.kind) {
    case 'approval':
      return <ApprovalActions item={item} write={write} />
    case 'run-question':
    case 'run-asking':
      return item.computerId != null ? open(computerPlace(item.computerId)) : null
    case 'permission':
      return open(computerPlace(item.id))
    case 'task-failed':
      return (
        <>
          {open('/automations?tab=tasks')}
          <Button kind="ghost" onClick={() => dismissTask(item.id)}>
            Dismiss
          </Button>
        </>
      )
    case 'inbox':
      return (
        <Button
          onClick={() =>
            clearInbox().then(
              () => toast('Cleared', { tone: 'ok' }),
              (err) => errorToast(err, "Couldn't clear"),
            )
          }
        >
          Clear
        </Button>
      )
    case 'code-blocked':
      return open(codeAgentPlace(item.id))
    case 'code-review':
      return open(codeAgentPlace(item.id), item.pr ? 'Review' : 'Open')
    case 'app':
      return open('/settings/connections', 'Reconnect')
    default:
      return null
  }
}

export function NeedsYou({ items, write }) {
  return (
    <ul className="flex flex-col divide-y divide-hairline rounded-card border border-hairline bg-surface" aria-label="Needs you">
      {items.map((item) => (
        <li key={item.key} className="flex flex-col px-4 py-3" data-testid="needs-you-item">
          <div className="flex items-start gap-3">
            <StatusDot tone={item.kind === 'task-failed' ? 'alert' : 'live'} pulse={item.kind !== 'task-failed'} className="mt-1.5" />
            <div className="min-w-0 flex-1">
              <p className="text-body font-medium text-ink">{item.title}</p>
              {item.detail && <p className="line-clamp-2 text-ui text-muted">{item.detail}</p>}
            </div>
            <div className="flex shrink-0 items-center gap-1.5">
              <Actions item={item} write={write} />
            </div>
          </div>
          {item.kind === 'run-question' && <RunAnswer item={item} write={write} />}
        </li>
      ))}
    </ul>
  )
}
