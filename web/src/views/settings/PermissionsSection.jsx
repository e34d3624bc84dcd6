import { useState } from 'react'
import { RotateCcw } from 'lucide-react'
import { useResource } from '../../lib/resource.js'
import { errorToast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { IconButton } from '../../ui/Button.jsx'
import { SearchBox, Segmented } from '../../ui/controls.jsx'
import { EmptyState } from '../../ui/EmptyState.jsx'
import { Loaded, Row } from './parts/Loaded.jsx'
import { permissionGroups } from './permissionGroups.js'

const CHOICES = [
  { value: 'allow', label: 'Allow' },
  { value: 'ask', label: 'Ask first' },
  { value: 'off', label: 'Off' },
]

const toolsOf = (data) => data?.tools ?? []

export default function PermissionsSection() {
  const perms = useResource('/api/permissions')
  const servers = useResource('/api/mcp-servers')
  const [query, setQuery] = useState('')
  const write = useWrites()

  // Shown at once; a refusal puts the brain's view back. A tool's changes go out in order,
  // the last one standing.
  const change = async (tool, policy) => {
    perms.mutate((d) => ({ ...d, tools: toolsOf(d).map((t) => (t.tool === tool.tool ? { ...t, policy: policy ?? t.default } : t)) }))
    try {
      await write({ key: `permission:${tool.tool}`, last: true, method: 'PUT', path: `/api/permissions/${encodeURIComponent(tool.tool)}`, body: { policy } })
    } catch (e) {
      errorToast(e, "Couldn't change that permission")
      perms.refresh()
    }
  }

  return (
    <div className="flex flex-col gap-4">
      <p className="text-ui text-muted">
        What Qev may do on its own. Allow: it just does it. Ask first: it asks you on Home (or by voice) before acting. Off: it never uses the tool.
      </p>
      <Loaded
        resource={perms}
        what="permissions"
        waiting={<p className="text-ui text-muted">Checking your connected servers. This can take a few seconds.</p>}
      >
        {(data) => {
          const groups = permissionGroups(toolsOf(data), servers.data, query)
          return (
            <>
              <SearchBox value={query} onChange={setQuery} placeholder="Search tools" />
              {groups.length === 0 && <EmptyState title={query.trim() ? 'No tools match.' : 'No tools yet.'} />}
              {groups.map((g) => (
                <section key={g.source} aria-label={g.label}>
                  <h3 className="text-meta font-semibold uppercase tracking-wide text-faint">
                    {g.label} · {g.tools.length}
                  </h3>
                  <ul>
                    {g.tools.map((t) => (
                      <ToolRow key={t.tool} tool={t} onChange={change} />
                    ))}
                  </ul>
                </section>
              ))}
            </>
          )
        }}
      </Loaded>
    </div>
  )
}

function ToolRow({ tool, onChange }) {
  const atDefault = tool.policy === tool.default
  return (
    <Row data-testid="tool-row">
      <div className="flex items-center gap-3">
        <div className="min-w-0 flex-1">
          <p className="truncate font-mono text-ui text-ink">
            {tool.tool}
            {atDefault && <span className="ml-2 font-sans text-meta text-faint">(default)</span>}
          </p>
          {tool.description && <p className="line-clamp-2 text-meta text-muted">{tool.description}</p>}
        </div>
        {!atDefault && (
          <IconButton label={`Back to the default (${tool.default})`} icon={RotateCcw} onClick={() => onChange(tool, null)} />
        )}
        <Segmented label={tool.tool} options={CHOICES} value={tool.policy} onChange={(p) => p !== tool.policy && onChange(tool, p)} />
      </div>
    </Row>
  )
}
