// How code agents read, and the choices of the new-work page.
import { ownWorktree } from '../../shell/codeGroups.js'

const STATES = {
  working: ['Working', 'live'],
  blocked: ['Waiting on you', 'alert'],
  done: ['Done', 'ok'],
  failed: ['Stopped with an error', 'alert'],
  stopped: ['Stopped', 'idle'],
}

// A state the brain names otherwise reads as working.
export const agentState = (agent) => (Object.hasOwn(STATES, agent?.state) ? agent.state : 'working')

export function agentLabel(agent) {
  const [label, tone] = STATES[agentState(agent)]
  return { label, tone }
}

export const MODELS = [
  ['', 'Default model'],
  ['opus', 'Opus'],
  ['sonnet', 'Sonnet'],
  ['haiku', 'Haiku'],
  ['fable', 'Fable'],
]

export const MIN_TASK = 10

const repoList = (code) => code?.repos ?? []
const agentList = (code) => code?.agents ?? []

export { repoList, agentList }

// Up to four repositories the agents worked in, in list order, that the brain still lists;
// with none, the chosen one alone.
export function recentRepos(code, chosen) {
  const repos = repoList(code)
  const out = []
  for (const a of agentList(code)) {
    const r = repos.find((x) => x.path === a.repo_path)
    if (r && !out.includes(r)) out.push(r)
    if (out.length === 4) break
  }
  if (!out.length && chosen) {
    const r = repos.find((x) => x.path === chosen)
    if (r) out.push(r)
  }
  return out
}

// The repository chosen when the overview first arrives: that of the first agent the
// assistant started, else of the first agent, when the brain still lists it.
export function firstRepo(code) {
  const agents = agentList(code)
  const agent = agents.find((a) => a.qev === true) ?? agents[0]
  const path = agent?.repo_path
  return path && repoList(code).some((r) => r.path === path) ? path : ''
}

// A permission request's text as plain and code parts: backtick spans are code.
export function codeSpans(text) {
  const parts = []
  const re = /`([^`]+)`/g
  let last = 0
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > last) parts.push({ code: false, text: text.slice(last, m.index) })
    parts.push({ code: true, text: m[1] })
    last = re.lastIndex
  }
  if (last < text.length) parts.push({ code: false, text: text.slice(last) })
  return parts
}

export const removeBody = (agent) =>
  `Removes the agent${ownWorktree(agent) ? " and its worktree (kept if it has commits that aren't pushed anywhere)" : ''}. Its changes in the repository stay.`
