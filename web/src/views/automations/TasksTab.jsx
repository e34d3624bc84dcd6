import { useEffect, useRef, useState } from 'react'
import { ChevronRight, Trash2 } from 'lucide-react'
import { dayLabel, duration } from '../../format/time.js'
import { useDebouncedEvents } from '../../lib/eventHooks.js'
import { useResource } from '../../lib/resource.js'
import { useNow } from '../../lib/timing.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { afterSent, useWrites } from '../../lib/writes.js'
import { Markdown } from '../../markdown/Markdown.jsx'
import { Button, IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Pill, StatusDot } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { TextArea, inputClass } from '../../ui/controls.jsx'
import { GroupHeading, Section } from './Section.jsx'
import { useSingleFlight } from '../../lib/singleFlight.js'
import { submitOnCtrlEnter } from '../../lib/keys.js'

const MIN_TASK = 8
const STATES = { running: ['Working', 'live'], done: ['Done', 'ok'], failed: ['Failed', 'alert'], interrupted: ['Interrupted', 'alert'] }

export function TasksTab({ asked, dropNew }) {
  const res = useResource('/api/tasks')
  useDebouncedEvents(['task'], res.refresh)
  const [openId, setOpenId] = useState(null)
  const [instruction, setInstruction] = useState('')
  const [doneWhen, setDoneWhen] = useState('')
  const box = useRef(null)
  const once = useSingleFlight((work) => work())
  const write = useWrites()
  const tasks = res.data ?? null

  useEffect(() => {
    if (asked === '1') box.current?.focus()
  }, [asked])

  const start = () =>
    once(async () => {
      const typed = { instruction, doneWhen }
      const instr = instruction.trim()
      if (instr.length < MIN_TASK) return toast('Describe the task in a full sentence', { tone: 'error' })
      const body = { instruction: instr }
      if (doneWhen.trim()) body.done_when = doneWhen.trim()
      let task
      try {
        task = await write({ path: '/api/tasks', body })
      } catch (err) {
        return errorToast(err, "Couldn't start the task")
      }
      // What was typed while it went out stays.
      setInstruction((now) => afterSent(now, typed.instruction))
      setDoneWhen((now) => afterSent(now, typed.doneWhen))
      toast("Task started. Qev will tell you when it's done.", { tone: 'live' })
      if (asked) dropNew()
      if (task) {
        res.mutate((list) => [task, ...(list ?? []).filter((t) => t.id !== task.id)])
        setOpenId(task.id)
      }
    })

  let list
  if (res.error) list = <LoadError what="tasks" error={res.error} onRetry={res.refresh} />
  else if (!tasks)
    list = (
      <>
        <GroupHeading>Tasks</GroupHeading>
        <Skeleton lines={3} label="Loading tasks" />
      </>
    )
  else if (!tasks.length)
    list = (
      <EmptyState
        title="Nothing running in the background."
        text="Try “research the best e-bikes under $2,000 and summarise the top three”. You can also ask by voice: “Hey Qev, look into … and send me a summary”."
      />
    )
  else {
    const running = tasks.filter((t) => t.status === 'running')
    const finished = tasks.filter((t) => t.status !== 'running')
    const rows = (group) => (
      <ul className="flex flex-col divide-y divide-hairline">
        {group.map((t) => (
          <TaskRow key={t.id} task={t} open={openId === t.id} onToggle={() => setOpenId(openId === t.id ? null : t.id)} reload={res.refresh} write={write} />
        ))}
      </ul>
    )
    list = (
      <>
        {running.length > 0 && (
          <>
            <GroupHeading>{`Working on · ${running.length}`}</GroupHeading>
            {rows(running)}
          </>
        )}
        {finished.length > 0 && (
          <>
            <GroupHeading>Finished</GroupHeading>
            {rows(finished)}
          </>
        )}
      </>
    )
  }

  return (
    <Section title="Tasks" description="Give Qev something that takes a while. It works in the background, keeps a full report here, and tells you when it's done.">
      <form
        className="flex flex-col gap-2"
        onSubmit={(e) => {
          e.preventDefault()
          start()
        }}
      >
        <TextArea
          ref={box}
          rows={8}
          minRows={2}
          aria-label="What should Qev work on?"
          placeholder="Research the three best-reviewed standing desks under $500 and compare them in a table"
          value={instruction}
          onChange={(e) => setInstruction(e.target.value)}
          onKeyDown={submitOnCtrlEnter(start)}
        />
        <input
          aria-label="Done when (optional)"
          className={inputClass}
          placeholder="Done when… (optional) e.g. there's a table with prices and links for at least three desks"
          value={doneWhen}
          onChange={(e) => setDoneWhen(e.target.value)}
        />
        <div className="flex items-center gap-3">
          <p className="flex-1 text-meta text-muted">
            {doneWhen ? 'Qev keeps going until the result meets that. ' : ''}
            Uses web search and your connected apps. Usually a few minutes.
          </p>
          <Button type="submit" kind="primary" disabled={instruction.trim().length < MIN_TASK}>
            Start task
          </Button>
        </div>
      </form>
      {list}
    </Section>
  )
}

function TaskRow({ task, open, onToggle, reload, write }) {
  const running = task.status === 'running'
  const now = useNow(1000)
  const { created, finished, round } = task
  const elapsed = created == null ? null : (finished ?? now) - created
  const [label, tone] = STATES[task.status] ?? [task.status, 'neutral']
  const meta = []
  if (created != null) meta.push(dayLabel(created))
  if (elapsed != null) meta.push(running ? `${duration(elapsed)} so far${round > 0 ? ` · round ${round + 1}` : ''}` : `took ${duration(elapsed)}`)
  if (task.channel && task.channel !== 'panel') meta.push(`from ${task.channel}`)

  const remove = async () => {
    const ok = await confirm({
      title: 'Delete this task?',
      body: running ? "It's still running; its result won't be kept." : 'Its report will be gone for good.',
      confirm: 'Delete task',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/tasks/${encodeURIComponent(task.id)}` })
      toast('Task deleted')
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
    reload()
  }

  return (
    <li className="py-2" data-testid="task-row">
      <div className="flex items-start gap-2">
        <button type="button" aria-expanded={open} onClick={onToggle} className="flex min-w-0 flex-1 items-start gap-2 text-left">
          <ChevronRight size={14} aria-hidden="true" className={`mt-1 shrink-0 transition-transform ${open ? 'rotate-90' : ''}`} />
          <span className="min-w-0">
            <span className="line-clamp-2 text-body">{task.instruction}</span>
            <span className="block text-meta text-muted">{meta.join(' · ')}</span>
          </span>
        </button>
        <Pill tone={tone}>
          {running && <StatusDot tone="live" pulse />}
          {label}
        </Pill>
        <IconButton label="Delete task" icon={Trash2} onClick={remove} />
      </div>
      {open && <TaskDetail task={task} running={running} round={round} />}
    </li>
  )
}

function TaskDetail({ task, running, round }) {
  const missing = task.missing
  const report = task.report
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(report)
      toast('Report copied')
    } catch (err) {
      errorToast(err)
    }
  }
  return (
    <div className="ml-6 mt-2 flex flex-col gap-2 text-ui">
      {running && <p className="text-muted">Qev is still working on this. The report appears here when it's done.</p>}
      {task.done_when && <p>{`Done when: ${task.done_when}`}</p>}
      {round > 0 && <p>{`Round ${round + 1}${missing ? `: still missing ${missing[0].toLowerCase()}${missing.slice(1)}` : ''}`}</p>}
      {!running &&
        (task.error ? (
          <p role="alert" className="rounded-card bg-tint-alert p-3 text-tint-alert-ink">
            {task.error}
          </p>
        ) : report ? (
          <>
            {task.summary && <p className="font-medium">{task.summary}</p>}
            <Markdown text={report} />
            <div>
              <Button onClick={copy}>Copy report</Button>
            </div>
          </>
        ) : (
          <p className="text-muted">No report was saved for this task.</p>
        ))}
    </div>
  )
}
