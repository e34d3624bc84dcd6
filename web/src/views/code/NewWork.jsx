import { useEffect, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import { Check } from 'lucide-react'
import { useLists } from '../../data/ListsProvider.jsx'
import { platformWords } from '../../lib/platformWords.js'
import { errorToast } from '../../lib/toasts.js'
import { asText } from '../../lib/values.js'
import { afterSent, useWrites } from '../../lib/writes.js'
import { codeAgentPlace } from '../../nav/places.js'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { Button } from '../../ui/Button.jsx'
import { EmptyState } from '../../ui/EmptyState.jsx'
import { Switch, TextArea, inputClass } from '../../ui/controls.jsx'
import { MIN_TASK, MODELS, firstRepo, recentRepos, repoList } from './labels.js'
import { useSingleFlight } from '../../lib/singleFlight.js'

function Option({ label, children }) {
  return (
    <label className="flex items-center gap-2 text-ui">
      {children}
      <span>{label}</span>
    </label>
  )
}

// What was typed into the box while a session started, which then opened: it is there again
// the next time the box is shown.
let typedMeanwhile = ''

// "New session": a task for Claude Code in a chosen repository.
export function NewWork() {
  const { code, refreshCode } = useLists()
  const navigate = useNavigate()
  const [repo, setRepo] = useState('')
  const [worktree, setWorktree] = useState(false)
  const [planFirst, setPlanFirst] = useState(false)
  const [model, setModel] = useState('')
  const [task, setTask] = useState(() => {
    const kept = typedMeanwhile
    typedMeanwhile = ''
    return kept
  })
  const taskRef = useRef(task)
  taskRef.current = task
  const [busy, setBusy] = useState(false)
  const once = useSingleFlight((work) => work())
  const write = useWrites()
  const box = useRef(null)
  const repos = repoList(code)

  // Nothing chosen yet when the overview arrives: the repository the agents worked in.
  useEffect(() => {
    if (!repo && code) {
      const first = firstRepo(code)
      if (first) setRepo(first)
    }
  }, [code])

  useEffect(() => box.current?.focus(), [])

  if (code?.available === false) {
    return (
      <ViewFrame title="New session">
        <EmptyState
          title="Claude Code isn't reachable."
          text={`Qev runs coding sessions with Claude Code on ${platformWords().yourComputer}. Install Claude Code there and open the Orvel Agent app with sharing on.`}
        />
      </ViewFrame>
    )
  }

  const chosen = repos.find((r) => r.path === repo)
  const recent = recentRepos(code, repo)
  const start = () =>
    once(async () => {
      const typed = task
      const text = typed.trim()
      if (text.length < MIN_TASK) return errorToast('Describe the work in a sentence')
      if (!chosen) return errorToast('Choose a repository')
      setBusy(true)
      try {
        const body = { task: text, repo: chosen.path }
        if (planFirst) body.plan_first = true
        if (worktree) body.worktree = true
        if (model) body.model = model
        const started = await write({ path: '/api/code/work', body })
        setTask((now) => afterSent(now, typed))
        refreshCode()
        const id = asText(started?.id)
        if (id) {
          typedMeanwhile = afterSent(taskRef.current, typed)
          navigate(codeAgentPlace(id))
        }
      } catch (err) {
        errorToast(err, "Couldn't start the session")
      }
      setBusy(false)
    })

  return (
    <ViewFrame title="New session">
      <div className="flex flex-col gap-5">
        {code?.where && <p className="text-meta text-muted">{`Claude Code on ${code.where}`}</p>}
        <section className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-2">
            {recent.map((r) => (
              <button
                key={r.path}
                type="button"
                aria-pressed={r.path === repo}
                onClick={() => setRepo(r.path)}
                className={`flex items-center gap-1.5 rounded-control border px-2.5 py-1 text-ui ${r.path === repo ? 'border-prominent bg-sunken font-medium' : 'border-hairline hover:bg-hover'}`}
              >
                {r.path === repo && <Check size={13} aria-hidden="true" />}
                {r.name || r.path}
              </button>
            ))}
          </div>
          {/* Shows the chosen repository only when no button above names it. */}
          <select
            aria-label="Choose repository"
            className={inputClass}
            value={chosen && !recent.includes(chosen) ? repo : ''}
            onChange={(e) => e.target.value && setRepo(e.target.value)}
          >
            <option value="">Choose repository</option>
            {repos.map((r) => (
              <option key={r.path} value={r.path}>
                {r.name || r.path}
              </option>
            ))}
          </select>
        </section>
        <section className="flex flex-wrap items-center gap-5">
          <Option label="Own worktree">
            <Switch label="Own worktree" checked={worktree} onChange={setWorktree} />
          </Option>
          <Option label="Plan first">
            <Switch label="Plan first" checked={planFirst} onChange={setPlanFirst} />
          </Option>
          <label className="flex items-center gap-2 text-ui">
            <span>Model</span>
            <select aria-label="Model" className="h-8 rounded-control border border-hairline bg-surface px-2 text-ui" value={model} onChange={(e) => setModel(e.target.value)}>
              {MODELS.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
          </label>
        </section>
        <form
          className="flex flex-col gap-2"
          onSubmit={(e) => {
            e.preventDefault()
            start()
          }}
        >
          <TextArea
            ref={box}
            rows={10}
            minRows={3}
            aria-label="Task"
            placeholder={chosen ? `Describe a task for ${chosen.name || chosen.path}` : 'Describe a task or ask a question'}
            value={task}
            onChange={(e) => setTask(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault()
                start()
              }
            }}
          />
          <div className="flex justify-end">
            <Button type="submit" kind="primary" busy={busy}>
              Start
            </Button>
          </div>
        </form>
      </div>
    </ViewFrame>
  )
}
