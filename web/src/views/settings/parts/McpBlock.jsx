import { useId, useState } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { plural } from '../../../format/text.js'
import { useResource } from '../../../lib/resource.js'
import { errorToast, toast } from '../../../lib/toasts.js'
import { useWrites } from '../../../lib/writes.js'
import { Button, IconButton } from '../../../ui/Button.jsx'
import { confirm } from '../../../ui/confirm.jsx'
import { Field, Switch, inputClass } from '../../../ui/controls.jsx'
import { EmptyState } from '../../../ui/EmptyState.jsx'
import { Pill } from '../../../ui/Pill.jsx'
import { Block } from '../controls/Block.jsx'
import { FormDialog, useSubmit } from './FormDialog.jsx'
import { Loaded, Row } from './Loaded.jsx'

const STATUS = { ok: ['ok', 'Connected'], error: ['alert', 'Error'] }
const toolCount = (s) => s?.tools?.length ?? 0

// Remote MCP servers: switch, test and remove each, or add one.
export function McpBlock() {
  const servers = useResource('/api/mcp-servers')
  const [adding, setAdding] = useState(false)
  const write = useWrites()
  const list = servers.data ?? []
  const path = (s) => `/api/mcp-servers/${encodeURIComponent(s.id)}`

  const setEnabled = async (s, enabled) => {
    servers.mutate((d) => d.map((x) => (x.id === s.id ? { ...x, enabled } : x)))
    try {
      await write({ key: `mcp:${s.id}:enabled`, last: true, method: 'PATCH', path: path(s), body: { enabled } })
    } catch (e) {
      errorToast(e, "Couldn't save")
    }
    servers.refresh()
  }
  const test = async (s) => {
    try {
      const r = (await write({ path: `${path(s)}/test` })) ?? {}
      if (r.status === 'ok') toast(`${s.name} answered: ${plural(toolCount(r), 'tool')}`, { tone: 'ok' })
      else toast(r.error || `${s.name} didn't answer`, { tone: 'error' })
    } catch (e) {
      errorToast(e, 'Test failed')
    }
    servers.refresh()
  }
  const remove = async (s) => {
    if (!(await confirm({ title: `Remove ${s.name}?`, body: 'Qev loses its tools.', confirm: 'Remove', danger: true }))) return
    try {
      await write({ method: 'DELETE', path: path(s) })
      toast(`${s.name} removed`, { tone: 'ok' })
    } catch (e) {
      errorToast(e, "Couldn't remove")
    }
    servers.refresh()
  }

  return (
    <Block id="mcp" caption="MCP servers">
      <Button className="self-start" onClick={() => setAdding(true)}>
        <Plus size={14} aria-hidden="true" />
        Add server
      </Button>
      <Loaded resource={servers} what="MCP servers">
        {() =>
          list.length === 0 ? (
            <EmptyState title="No servers yet." text="Add a remote MCP server (Linear, Sentry, your own) and Qev can use its tools." />
          ) : (
            <ul>
              {list.map((s) => {
                const [tone, label] = STATUS[s.status] ?? ['idle', 'Not checked']
                const headers = Object.keys(s.headers)
                return (
                  <Row key={s.id} data-testid="mcp-row">
                    <div className="flex items-center gap-2">
                      <p className="min-w-0 flex-1 truncate font-medium text-ink">
                        {s.name} <Pill tone={tone}>{label}</Pill>
                        {s.status === 'ok' && <span className="ml-2 text-meta text-muted">{plural(toolCount(s), 'tool')}</span>}
                      </p>
                      <Switch label={`Use ${s.name}`} checked={!!s.enabled} onChange={(on) => setEnabled(s, on)} />
                      <Button kind="ghost" onClick={() => test(s)}>
                        Test
                      </Button>
                      <IconButton label={`Remove ${s.name}`} icon={Trash2} onClick={() => remove(s)} />
                    </div>
                    <p className="truncate font-mono text-meta text-muted">{s.url}</p>
                    {s.error && <p className="text-meta text-danger">{String(s.error)}</p>}
                    {headers.length > 0 && <p className="text-meta text-muted">Headers: {headers.join(', ')}</p>}
                  </Row>
                )
              })}
            </ul>
          )
        }
      </Loaded>
      {adding && <AddServer onClose={() => setAdding(false)} onAdded={servers.refresh} />}
    </Block>
  )
}

function AddServer({ onClose, onAdded }) {
  const id = useId()
  const [name, setName] = useState('')
  const [url, setUrl] = useState('')
  const [headers, setHeaders] = useState([]) // [{name, value}]
  const { busy, error, run } = useSubmit()
  const write = useWrites()
  const setHeader = (i, part, v) => setHeaders((h) => h.map((x, j) => (j === i ? { ...x, [part]: v } : x)))

  const submit = () =>
    run(
      () => (name.trim() && url.trim() ? '' : 'Give it a name and an address.'),
      async () => {
        const body = { name: name.trim(), url: url.trim(), headers: Object.fromEntries(headers.filter((h) => h.name.trim()).map((h) => [h.name.trim(), h.value])) }
        const s = (await write({ path: '/api/mcp-servers', body })) ?? {}
        if (s.status === 'ok') toast(`${body.name} added: ${plural(toolCount(s), 'tool')}`, { tone: 'ok' })
        else toast(`${body.name} added, but it didn't answer yet`)
        onClose()
        onAdded()
      },
    )

  return (
    <FormDialog
      title="Add an MCP server"
      description="A remote server that gives Qev more tools. New tools ask first until you allow them under Permissions."
      submitLabel="Add and test"
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={submit}
    >
        <Field id={`${id}n`} label="Name">
          <input id={`${id}n`} className={inputClass} value={name} placeholder="Linear" onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field id={`${id}u`} label="Address" help="The server's Streamable HTTP endpoint.">
          <input id={`${id}u`} inputMode="url" className={inputClass} value={url} placeholder="https://mcp.linear.app/mcp" onChange={(e) => setUrl(e.target.value)} />
        </Field>
        <fieldset className="flex flex-col gap-2">
          <legend className="mb-1 text-ui font-medium text-ink">Headers</legend>
          {headers.map((h, i) => (
            <div key={i} className="flex items-center gap-2">
              <input aria-label="Header name" className={inputClass} value={h.name} onChange={(e) => setHeader(i, 'name', e.target.value)} />
              <input aria-label="Header value" type="password" autoComplete="off" className={inputClass} value={h.value} onChange={(e) => setHeader(i, 'value', e.target.value)} />
              <IconButton label="Remove header" icon={Trash2} onClick={() => setHeaders((x) => x.filter((_, j) => j !== i))} />
            </div>
          ))}
          <Button kind="ghost" className="self-start" onClick={() => setHeaders((h) => [...h, { name: h.length ? '' : 'Authorization', value: '' }])}>
            <Plus size={14} aria-hidden="true" />
            Add a header
          </Button>
        </fieldset>
    </FormDialog>
  )
}
