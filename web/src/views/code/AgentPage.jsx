import { lazy, Suspense, useEffect, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import { MoreHorizontal } from 'lucide-react'
import { desktop } from '../../app/host.js'
import { useLists } from '../../data/ListsProvider.jsx'
import { apiPath } from '../../lib/urls.js'
import { useWrites } from '../../lib/writes.js'
import { useResource } from '../../lib/resource.js'
import { openExternal } from '../../lib/external.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { Button, IconButton } from '../../ui/Button.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { Segmented } from '../../ui/controls.jsx'
import { Menu } from '../../ui/Menu.jsx'
import { StatusDot } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { Spinner } from '../../ui/Spinner.jsx'
import { Conversation } from './Conversation.jsx'
import { agentLabel, agentState, codeSpans, removeBody } from './labels.js'

const AgentTerminal = lazy(() => import('./AgentTerminal.jsx'))

function BlockedBar({ pending: text, onAnswer }) {
  return (
    <div role="alert" className="flex flex-wrap items-center gap-3 rounded-card border border-danger/30 bg-danger/8 px-3 py-2">
      <p className="min-w-0 flex-1 text-ui">
        {text ? (
          <>
            {'It wants to '}
            {codeSpans(text).map((p, i) =>
              p.code ? (
                <code key={i} className="rounded bg-code px-1 font-mono text-meta">
                  {p.text}
                </code>
              ) : (
                <span key={i}>{p.text}</span>
              ),
            )}
          </>
        ) : (
          "It's waiting on you."
        )}
      </p>
      <Button onClick={() => onAnswer(false)}>Decline</Button>
      <Button kind="primary" onClick={() => onAnswer(true)}>
        Allow
      </Button>
    </div>
  )
}

// One code agent: its state, actions, conversation and, on the desktop, its live terminal.
export function AgentPage({ agent }) {
  const { code, refreshCode } = useLists()
  const navigate = useNavigate()
  const write = useWrites()
  const { data, error, loading, refresh } = useResource(apiPath`/api/code/agents/${agent.id}`)
  const detail = data ?? null
  const state = agentState(agent)
  const working = state === 'working'
  const terminalAvailable = !!desktop()?.terminal
  const [tab, setTab] = useState('terminal')

  // Reloaded whenever the agent's state or the code list changes (the first load is the
  // resource's own).
  const first = useRef(true)
  useEffect(() => {
    if (first.current) first.current = false
    else refresh()
  }, [agent.state, code, refresh])

  const name = agent.name || agent.id
  const pr = detail?.pr || agent.job?.pr
  const branch = detail?.branch

  // One action on the agent: its request (one at a time: a second press sends nothing), its
  // toast, then the list reloads.
  const act = async (path, { body, method, ok, prefix }) => {
    try {
      await write({ path, method, body })
      if (ok) toast(ok, { tone: 'ok' })
      refreshCode()
      return true
    } catch (err) {
      errorToast(err, prefix)
      return false
    }
  }
  const id = agent.id
  const stop = () => act(apiPath`/api/code/agents/${id}/stop`, { ok: 'Stopped. Its work and conversation are kept.', prefix: "Couldn't stop it" })
  const openPr = () => act(apiPath`/api/code/agents/${id}/pr`, { ok: 'Asked it to open a pull request. Qev will tell you the link.', prefix: "Couldn't ask for a pull request" })
  const viewPr = () => openExternal(pr).catch((err) => errorToast(err, "Couldn't open the link"))
  const inTerminal = () => act(apiPath`/api/code/agents/${id}/terminal`, { ok: 'Opened in Terminal', prefix: "Couldn't open Terminal" })
  const answer = (allow) => act(apiPath`/api/code/agents/${id}/answer`, { body: { allow }, ok: allow ? 'Allowed' : 'Declined', prefix: "Couldn't answer it" })
  const send = (prompt) => act(apiPath`/api/code/agents/${id}/send`, { body: { prompt }, ok: 'Sent. It carries on from where it left off.', prefix: "Couldn't send" })
  const merge = async () => {
    const yes = await confirm({
      title: `Merge ${name}?`,
      body: "The agent merges its pull request into the base branch (squashed), and opens one first if there isn't one.",
      confirm: 'Merge',
    })
    if (yes) act(apiPath`/api/code/agents/${id}/merge`, { ok: "Asked it to merge. Qev will tell you when it's merged.", prefix: "Couldn't ask it to merge" })
  }
  const remove = async () => {
    const yes = await confirm({ title: `Remove ${name}?`, body: removeBody(agent), confirm: 'Remove', danger: true })
    if (!yes) return
    if (await act(apiPath`/api/code/agents/${id}`, { method: 'DELETE', ok: 'Removed', prefix: "Couldn't remove it" })) navigate('/code')
  }

  const menu = [
    { label: 'Open in Terminal app', onSelect: inTerminal },
    ...(working
      ? [{ label: 'Stop', onSelect: stop }]
      : [
          pr ? { label: 'View pull request', onSelect: viewPr } : { label: 'Open pull request', onSelect: openPr },
          { label: 'Merge', onSelect: merge },
          '-',
          { label: 'Remove', onSelect: remove, danger: true },
        ]),
  ]
  const { label, tone } = agentLabel(agent)
  const title = (
    <span className="flex min-w-0 items-center gap-2">
      {working ? <Spinner label={label} /> : <StatusDot tone={tone} label={label} />}
      <span className="truncate">{name}</span>
      <span className="truncate text-ui font-normal text-muted">{`${agent.repo}${branch ? ` · ${branch}` : ''}`}</span>
    </span>
  )
  const actions = (
    <>
      {working ? (
        <Button onClick={stop}>Stop</Button>
      ) : (
        <>
          {pr ? <Button onClick={viewPr}>View PR</Button> : <Button onClick={openPr}>Open PR</Button>}
          <Button onClick={merge}>Merge</Button>
        </>
      )}
      <Menu label="Agent actions" align="end" items={menu} trigger={(props) => <IconButton {...props} label="More actions" icon={MoreHorizontal} />} />
    </>
  )

  const conversation = (
    <Conversation
      detail={detail}
      error={error}
      loading={loading}
      working={working}
      canReply={!working && state !== 'blocked'}
      onSend={send}
    />
  )

  return (
    <ViewFrame title={title} actions={actions} width={terminalAvailable ? 'full' : 'reading'}>
      <div className="flex h-full flex-col gap-3">
        {state === 'blocked' && <BlockedBar pending={detail?.pending} onAnswer={answer} />}
        {terminalAvailable ? (
          <>
            <Segmented
              label="View"
              value={tab}
              onChange={setTab}
              options={[
                { value: 'terminal', label: 'Terminal' },
                { value: 'conversation', label: 'Conversation' },
              ]}
            />
            {/* The terminal stays attached while the conversation shows. */}
            <div className={tab === 'terminal' ? 'h-[calc(100vh-12rem)] min-h-[240px]' : 'hidden'}>
              <Suspense fallback={<Skeleton lines={3} label="Loading the terminal" />}>
                <AgentTerminal key={agent.id} agentId={agent.id} />
              </Suspense>
            </div>
            {tab === 'conversation' && <div className="mx-auto w-full max-w-[720px]">{conversation}</div>}
          </>
        ) : (
          conversation
        )}
      </div>
    </ViewFrame>
  )
}
