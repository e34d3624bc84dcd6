// What Home and the sidebar derive from the shared lists (read by the client library: every
// field has its type).
import { codeAgentPlace, computerPlace } from '../nav/places.js'

const CHANNEL_TEXT = {
  panel: 'Asked in a chat',
  app: 'Asked in a chat',
  voice: 'Asked out loud',
  telegram: 'Asked on Telegram',
  schedule: 'From a scheduled task',
  task: 'From a background task',
  webhook: 'From a webhook',
  computer: 'From a task on a computer',
}

const TWO_DAYS = 172800

const arr = (v) => (Array.isArray(v) ? v : [])

function computerName(run, computers) {
  return run.computer_name || computers.find((x) => x.id === run.computer_id)?.name || 'a computer'
}

export function needsYou({ approvals, runs, tasks, inbox, apps, computers, code, dismissed = [], now }) {
  const items = []
  const comps = arr(computers)
  for (const a of arr(approvals?.pending)) {
    items.push({
      key: `approval-${a.id}`,
      kind: 'approval',
      id: a.id,
      title: a.summary || `Qev wants to use ${a.tool}`,
      detail: CHANNEL_TEXT[a.channel] ?? 'Waiting for your yes',
    })
  }
  for (const r of arr(runs)) {
    if (r.status === 'needs_input') {
      items.push({
        key: `run-${r.id}`,
        kind: 'run-question',
        id: r.id,
        computerId: r.computer_id,
        title: `Qev asks on ${computerName(r, comps)}`,
        detail: r.question || r.instruction,
      })
    } else if (r.status === 'asking') {
      items.push({
        key: `ask-${r.id}`,
        kind: 'run-asking',
        id: r.id,
        computerId: r.computer_id,
        title: `Waiting for someone at ${computerName(r, comps)} to allow it`,
        detail: r.instruction,
      })
    }
  }
  for (const t of arr(tasks)) {
    if (t.status !== 'failed' && t.status !== 'interrupted') continue
    const when = Number(t.finished) || Number(t.created) || 0
    if (now - when > TWO_DAYS || dismissed.includes(`task-${t.id}`)) continue
    items.push({
      key: `task-${t.id}`,
      kind: 'task-failed',
      id: t.id,
      title: t.status === 'failed' ? 'A task failed' : 'A task was interrupted',
      detail: t.instruction,
    })
  }
  const kept = arr(inbox)
  if (kept.length) {
    items.push({
      key: 'inbox',
      kind: 'inbox',
      title: kept.length === 1 ? 'Kept for later' : `${kept.length} messages kept for later`,
      detail: kept.map((m) => m?.text).join(' · '),
    })
  }
  for (const app of arr(apps?.apps)) {
    if (app.enabled && !app.connected && !app.needs_setup) {
      items.push({
        key: `app-${app.slug}`,
        kind: 'app',
        title: `Reconnect ${app.name}`,
        detail: "Qev can't use it until you sign in again.",
      })
    }
  }
  for (const c of comps) {
    if (c.status === 'needs_permission' || c.status === 'driver_missing') {
      items.push({
        key: `perm-${c.id}`,
        kind: 'permission',
        id: c.id,
        title: c.status === 'needs_permission' ? `${c.name} needs a permission` : `${c.name} needs Cua Driver`,
        detail: c.status_detail,
      })
    }
  }
  for (const agent of arr(code?.agents)) {
    if (agent.state === 'blocked') {
      items.push({
        key: `code-b-${agent.id}`,
        kind: 'code-blocked',
        id: agent.id,
        title: `Waiting on you: ${agent.name}`,
        detail: `Claude Code · ${agent.repo}`,
      })
    } else if (agent.qev && agent.state === 'done' && agent.job?.state === 'done') {
      items.push({
        key: `code-d-${agent.id}`,
        kind: 'code-review',
        id: agent.id,
        pr: !!agent.job.pr,
        title: agent.job.pr ? `Ready to merge: ${agent.name}` : `Done: ${agent.name}`,
        detail: agent.job.summary || agent.job.task,
      })
    }
  }
  return items
}

export function inProgress({ tasks, runs, computers, code }) {
  const items = []
  for (const t of arr(tasks)) {
    if (t.status === 'running') {
      items.push({ key: `task-${t.id}`, title: t.instruction, detail: 'Background task', since: t.created, to: '/automations?tab=tasks' })
    }
  }
  for (const r of arr(runs)) {
    if (r.status === 'running') {
      const steps = Number(r.steps) > 0 ? ` · ${r.steps} steps` : ''
      items.push({
        key: `run-${r.id}`,
        title: r.instruction,
        detail: `On ${computerName(r, arr(computers))}${steps}`,
        since: r.created,
        to: computerPlace(r.computer_id),
      })
    }
  }
  for (const agent of arr(code?.agents)) {
    if (agent.state === 'working') {
      items.push({
        key: `code-${agent.id}`,
        title: agent.name,
        detail: `Claude Code · ${agent.repo}`,
        since: agent.started,
        to: codeAgentPlace(agent.id),
      })
    }
  }
  return items
}

export const codeActive = (code) =>
  arr(code?.agents).filter((a) => a.state === 'working' || a.state === 'blocked').length
