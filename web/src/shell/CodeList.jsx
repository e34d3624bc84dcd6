import { useState } from 'react'
import { Link, useLocation } from 'react-router'
import { ChevronDown, ChevronRight, GitBranch, SquarePen } from 'lucide-react'
import { useLists } from '../data/ListsProvider.jsx'
import { useStatus } from '../data/StatusProvider.jsx'
import { KEYS, usePersisted } from '../data/storage.js'
import { codeAgentPlace } from '../nav/places.js'
import { SearchBox } from '../ui/controls.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { Spinner } from '../ui/Spinner.jsx'
import { filterAgents, groupAgents, ownWorktree, repoTitle } from './codeGroups.js'

export function CodeList() {
  const { code, loaded } = useLists()
  const { system } = useStatus()
  const [query, setQuery] = useState('')
  const [closed, setClosed] = usePersisted(KEYS.codeClosedRepos, [])
  const folded = Array.isArray(closed) ? closed : []
  const location = useLocation()
  const openAgent = new URLSearchParams(location.search).get('agent')

  const toggle = (path) => setClosed((prev) => (Array.isArray(prev) && prev.includes(path) ? prev.filter((p) => p !== path) : [...(Array.isArray(prev) ? prev : []), path]))

  const agents = filterAgents(code?.agents ?? [], query)
  let body
  if (!loaded.code) body = <Skeleton lines={3} label="Loading sessions" />
  else if (!agents.length) {
    body = (
      <p className="px-3 py-2 text-meta text-muted">
        {query.trim()
          ? `No sessions match "${query.trim()}".`
          : code?.available
            ? 'No sessions yet. Start one, or tell Qev to work on something.'
            : "Claude Code isn't reachable."}
      </p>
    )
  } else {
    body = groupAgents(agents).map((g) => {
      const { name, parent } = repoTitle(g.path, system?.home)
      const isClosed = folded.includes(g.path)
      return (
        <section key={g.path} className="mb-2">
          <button type="button" onClick={() => toggle(g.path)} aria-expanded={!isClosed} className="flex w-full items-center gap-1 px-2 py-1 text-left text-meta text-muted hover:text-ink">
            {isClosed ? <ChevronRight size={12} aria-hidden="true" /> : <ChevronDown size={12} aria-hidden="true" />}
            <span className="truncate font-medium text-ink-2">{name}</span>
            <span className="truncate text-faint">{parent}</span>
          </button>
          {!isClosed && (
            <ul>
              {g.agents.map((a) => (
                <li key={a.id}>
                  <Link
                    to={codeAgentPlace(a.id)}
                    className={`flex items-center gap-2 rounded-control py-1.5 pr-2 pl-6 text-ui ${openAgent === a.id ? 'bg-sunken' : 'hover:bg-hover'}`}
                  >
                    <span className="min-w-0 flex-1 truncate">{a.name || a.id}</span>
                    {ownWorktree(a) && <GitBranch size={12} className="text-faint" aria-label="Own worktree" />}
                    {a.state === 'working' && <Spinner label="Working" />}
                    {a.state === 'blocked' && <span role="img" aria-label="Waiting on you" title="Waiting on you" className="size-2 rounded-full bg-danger" />}
                    {a.state !== 'blocked' && a.qev && a.job?.state === 'done' && (
                      <span role="img" aria-label="Done, not looked at" title="Done, not looked at" className="size-2 rounded-full bg-accent" />
                    )}
                  </Link>
                </li>
              ))}
            </ul>
          )}
        </section>
      )
    })
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <Link to="/code" className="mx-1 flex items-center gap-2 rounded-control px-2 py-1.5 text-ui font-medium hover:bg-hover">
        <SquarePen size={15} aria-hidden="true" />
        New session
      </Link>
      <SearchBox value={query} onChange={setQuery} placeholder="Search sessions" className="mx-1" />
      <div className="min-h-0 flex-1 overflow-y-auto px-1">{body}</div>
    </div>
  )
}
