import { plural, relative } from '../../format/index.js'

export const ORIGINS = {
  qev: { label: 'Qev wrote this', tone: 'live' },
  owner: { label: 'Yours', tone: 'ok' },
  bundled: { label: 'Built in', tone: 'neutral' },
}

export const origin = (createdBy) => ORIGINS[createdBy] ?? { label: String(createdBy ?? ''), tone: 'neutral' }

// "Used 3 times · last 2 d ago · “a”, “b”, “c”"
export function usageLine(skill, now = Date.now() / 1000) {
  const uses = Number(skill.uses) || 0
  let line = uses > 0 ? `Used ${plural(uses, 'time')}` : 'Not used yet'
  if (uses > 0 && Number.isFinite(skill.last_used) && skill.last_used > 0) line += ` · last ${relative(skill.last_used, now)}`
  const triggers = skill.triggers.filter(Boolean)
  if (triggers.length) line += ` · “${triggers.slice(0, 3).join('”, “')}”`
  return line
}

// Comma-separated phrases, trimmed, empty ones dropped.
export const splitTriggers = (text) =>
  String(text ?? '')
    .split(',')
    .map((t) => t.trim())
    .filter(Boolean)

// How many skills a tidy-up archived: the list's length, or the number the brain gave.
export function archivedCount(answer) {
  const a = answer?.archived
  if (Array.isArray(a)) return a.length
  const n = Number(a)
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0
}

export const tidyText = (n) => (n > 0 ? `Archived ${plural(n, 'unused skill')}` : 'Nothing to tidy up')

export const NEW_BODY = '## Procedure\n\n1. '

// The editor's checks, in order; null when the skill can be saved.
export function skillProblem({ name, description }) {
  if (!name.trim()) return 'Give the skill a name.'
  if (!description.trim()) return 'Say in one line what it\'s for, so Qev knows when to use it.'
  return null
}
