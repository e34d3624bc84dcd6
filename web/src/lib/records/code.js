// Claude Code: the overview of repositories and agents, and one agent's detail.
import { doc, flag, flagOr, id, line, list, para, record, time, word } from './fields.js'

export const agent = record(
  'code agent',
  {
    id,
    name: line,
    repo: line,
    repo_path: line,
    cwd: line,
    state: word,
    started: time,
    qev: flag,
    job: record('job', { state: word, pr: line, summary: para, task: para }),
  },
  'id',
)

export const code = record('code', {
  available: flagOr(true),
  where: line,
  repos: list(record('repo', { path: line, name: line }, 'path'), 'path'),
  agents: list(agent, 'id'),
})

export const agentDetail = record('agent', {
  id,
  branch: line,
  pr: line,
  pending: para,
  log: list(record('log', { role: word, text: doc })),
})

export const started = record('work', { id }, 'id')
