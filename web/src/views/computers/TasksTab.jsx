import { useSingleFlight } from '../../lib/singleFlight.js'
import { useEffect, useRef, useState } from 'react'
import { ChevronDown, ChevronRight } from 'lucide-react'
import { shortcut } from '../../app/host.js'
import { useLists } from '../../data/ListsProvider.jsx'
import { Markdown } from '../../markdown/Markdown.jsx'
import { apiPath } from '../../lib/urls.js'
import { useResource } from '../../lib/resource.js'
import { useDebouncedEvents, useEvents } from '../../lib/eventHooks.js'
import { useNow, usePoller } from '../../lib/timing.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { afterSent, useWrites } from '../../lib/writes.js'
import { submitOnCtrlEnter } from '../../lib/keys.js'
import { dayLabel, duration } from '../../format/time.js'
import { plural } from '../../format/text.js'
import { Button } from '../../ui/Button.jsx'
import { TextArea } from '../../ui/controls.jsx'
import { LoadError } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { isActiveRun, isReady, runStatus } from './labels.js'
import { RunSteps } from './RunSteps.jsx'

export const MIN_INSTRUCTION = 6

// Why no task can start now, or null.
export function startBlocked(computer, name) {
  if (computer.allow_agent !== true) return `Qev isn't allowed to work on ${name}. Turn on “Let Qev do tasks” in its settings.`
  if (computer.online !== true) return `${name} is offline.`
  if (!isReady(computer)) return computer.status_detail || `${name} isn't ready.`
  return null
}

function StartTask({ computer, name, onStarted, write }) {
  const [text, setText] = useState('')
  const [busy, setBusy] = useState(false)
  const blocked = startBlocked(computer, name)
  const instruction = text.trim()
  const ok = !blocked && instruction.length >= MIN_INSTRUCTION && !busy
  // One start per submission: Enter and the button both come here.
  const start = useSingleFlight(async () => {
    if (!ok) return
    const typed = text
    setBusy(true)
    try {
      await write({ path: '/api/computer-runs', body: { computer_id: computer.id, instruction } })
      toast(`Qev is starting on ${name}`, { tone: 'live' })
      setText((now) => afterSent(now, typed))
      onStarted()
    } catch (err) {
      errorToast(err, "Couldn't start")
    }
    setBusy(false)
  })
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-ui font-semibold">Give Qev a task on this computer</h3>
      <TextArea
        rows={6}
        aria-label="Task"
        value={text}
        disabled={!!blocked}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={submitOnCtrlEnter(start)}
      />
      <p className={`text-meta ${blocked ? 'text-warning' : 'text-muted'}`}>{blocked ?? 'Qev sees the screen and uses the mouse and keyboard. You can stop it any time.'}</p>
      <div className="flex justify-end">
        <Button kind="primary" disabled={!ok} busy={busy} onClick={start} title={shortcut('Enter')}>
          Start
        </Button>
      </div>
    </section>
  )
}

function CurrentRun({ summary, name, onChanged, write }) {
  const { data, refresh } = useResource(apiPath`/api/computer-runs/${summary.id}`)
  const run = data ? { ...summary, ...data } : summary
  const now = useNow(1000)
  const [reply, setReply] = useState('')
  const [sending, setSending] = useState(false)
  const answerBox = useRef(null)
  const needsInput = run.status === 'needs_input'
  useEvents(['computer_run'], (m) => m?.id === summary.id && refresh())
  usePoller(refresh, 4000)
  useEffect(() => {
    if (needsInput) answerBox.current?.focus()
  }, [needsInput])

  const { label, tone } = runStatus(run)
  const steps = Array.isArray(run.steps) ? run.steps : []
  const count = Array.isArray(run.steps) ? run.steps.length : Number(run.steps) || 0
  const created = run.created || now

  const stop = async () => {
    try {
      await write({ path: apiPath`/api/computer-runs/${summary.id}/stop` })
      toast('Stopped')
    } catch (err) {
      errorToast(err, "Couldn't stop")
    }
    onChanged()
  }
  const send = useSingleFlight(async () => {
    const typed = reply
    const text = typed.trim()
    if (!text) return
    setSending(true)
    try {
      await write({ path: apiPath`/api/computer-runs/${summary.id}/reply`, body: { text } })
      setReply((now) => afterSent(now, typed))
      refresh()
    } catch (err) {
      errorToast(err, "Couldn't send")
    }
    setSending(false)
  })

  return (
    <section className="flex flex-col gap-2" data-testid="current-run">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <p className="text-ui font-semibold">{run.instruction}</p>
          <p className="flex items-center gap-1 text-meta text-muted">
            <Pill tone={tone} dot>
              {label}
            </Pill>
            {` · ${duration(now - created)} · ${plural(count, 'step')}`}
          </p>
        </div>
        <Button kind="danger" onClick={stop}>
          Stop
        </Button>
      </div>
      {run.status === 'asking' && <p className="text-meta text-warning">{`Waiting for someone at ${name} to allow it.`}</p>}
      <div className="max-h-[50vh] overflow-y-auto">
        <RunSteps runId={summary.id} steps={steps} follow empty="Starting…" />
      </div>
      <form
        className="flex flex-col gap-2"
        onSubmit={(e) => {
          e.preventDefault()
          send()
        }}
      >
        <TextArea
          ref={answerBox}
          rows={4}
          aria-label="Answer"
          placeholder={needsInput ? 'Type your answer' : 'Tell Qev more, or correct it'}
          value={reply}
          onChange={(e) => setReply(e.target.value)}
          onKeyDown={submitOnCtrlEnter(send)}
          className={needsInput ? 'border-accent ring-2 ring-accent/30' : ''}
        />
        <div className="flex justify-end">
          <Button type="submit" busy={sending} disabled={!reply.trim()}>
            Send
          </Button>
        </div>
      </form>
    </section>
  )
}

function EarlierRun({ run }) {
  const [open, setOpen] = useState(false)
  const { data, error, loading } = useResource(open ? apiPath`/api/computer-runs/${run.id}` : null)
  const { label, tone } = runStatus(run)
  const created = run.created || 0
  const finished = run.finished || 0
  const count = run.steps
  const full = data ?? null
  return (
    <li className="border-t border-hairline py-2 first:border-t-0">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex w-full items-start gap-2 text-left">
        {open ? <ChevronDown size={14} className="mt-0.5 text-faint" aria-hidden="true" /> : <ChevronRight size={14} className="mt-0.5 text-faint" aria-hidden="true" />}
        <span className="min-w-0 flex-1">
          <span className="block truncate text-ui">{run.instruction}</span>
          <span className="block text-meta text-muted">
            {`${dayLabel(created)} · ${plural(count, 'step')}${finished > created ? ` · ${duration(finished - created)}` : ''}`}
          </span>
        </span>
        <Pill tone={tone}>{label}</Pill>
      </button>
      {open && (
        <div className="mt-2 pl-6">
          {(full?.summary || run.summary) && <Markdown text={full?.summary || run.summary} className="mb-2 text-ui" />}
          {error ? (
            <p className="text-meta text-danger">{error.message}</p>
          ) : loading && !full ? (
            <p className="text-meta text-muted">Loading steps…</p>
          ) : (
            <RunSteps runId={run.id} steps={full?.steps} empty="No steps recorded." />
          )}
        </div>
      )}
    </li>
  )
}

// Tasks on one computer: start one, follow the current one, look back at the others.
export function TasksTab({ computer, name }) {
  const { refreshAll } = useLists()
  const { data, error, loading, refresh } = useResource('/api/computer-runs', { computer: computer.id })
  useDebouncedEvents(['computer_run'], refresh, 300)
  // The tab's: a start's answer may come after the run it started has replaced the form.
  const write = useWrites()
  if (error && !data) return <LoadError what="computer tasks" error={error} onRetry={refresh} />
  if (loading && !data) return <Skeleton lines={4} label="Loading computer tasks" />
  const runs = data ?? []
  const current = runs.find(isActiveRun)
  const earlier = runs.filter((r) => r !== current).sort((a, b) => (Number(b.created) || 0) - (Number(a.created) || 0))
  const changed = () => {
    refresh()
    refreshAll()
  }
  return (
    <div className="flex flex-col gap-6">
      {current ? <CurrentRun key={current.id} summary={current} name={name} onChanged={changed} write={write} /> : <StartTask computer={computer} name={name} onStarted={changed} write={write} />}
      <section>
        <h3 className="mb-1 text-ui font-semibold">Earlier tasks</h3>
        {earlier.length ? (
          <ul>
            {earlier.map((r) => (
              <EarlierRun key={r.id} run={r} />
            ))}
          </ul>
        ) : (
          <p className="text-meta text-muted">{`Tasks Qev carried out on ${name} appear here.`}</p>
        )}
      </section>
    </div>
  )
}
