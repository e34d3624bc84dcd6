// The sidebar's code agents, grouped by repository folder.

// "name · ~/parent" for a repository path; the home folder is written "~".
export function repoTitle(path, home) {
  const parts = String(path ?? '').split('/').filter(Boolean)
  const name = parts.pop() ?? String(path ?? '')
  let parent = `/${parts.join('/')}`
  const h = home || (/^\/(Users|home)\/[^/]+/.exec(parent) ?? [])[0]
  if (h && (parent === h || parent.startsWith(`${h}/`))) parent = `~${parent.slice(h.length)}`
  return { name, parent }
}

export function filterAgents(agents, query) {
  const q = query.trim().toLowerCase()
  if (!q) return agents
  return agents.filter((a) => `${a.name ?? ''} ${a.repo ?? ''}`.toLowerCase().includes(q))
}

// Groups ordered by their first agent's start time, newest first.
export function groupAgents(agents) {
  const byPath = new Map()
  for (const a of agents) {
    const key = a.repo_path || a.repo
    if (!byPath.has(key)) byPath.set(key, [])
    byPath.get(key).push(a)
  }
  return [...byPath.entries()]
    .map(([path, list]) => ({ path, agents: list, first: Number(list[0]?.started) || 0 }))
    .sort((a, b) => b.first - a.first)
}

export const ownWorktree = (agent) => String(agent.cwd ?? '').includes('/.claude/worktrees/')
