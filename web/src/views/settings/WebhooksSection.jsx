import { useState } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { relative } from '../../format/time.js'
import { plural } from '../../format/text.js'
import { useResource } from '../../lib/resource.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { confirm } from '../../ui/confirm.jsx'
import { Button, IconButton } from '../../ui/Button.jsx'
import { Switch } from '../../ui/controls.jsx'
import { EmptyState } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Block } from './controls/Block.jsx'
import { CopyBox } from './parts/CopyBox.jsx'
import { Loaded, Row } from './parts/Loaded.jsx'
import { Created, NewIncoming, NewOutgoing } from './parts/WebhookDialogs.jsx'

export default function WebhooksSection() {
  const hooks = useResource('/api/webhooks')
  const [dialog, setDialog] = useState(null) // 'incoming' | 'outgoing'
  const [created, setCreated] = useState(null) // {text, value}: a webhook just made
  const write = useWrites()
  // A create answered: its dialog (if still open) makes way for what is shown once.
  const onCreated = (text, value) => {
    setDialog(null)
    hooks.refresh()
    if (value) setCreated({ text, value })
  }

  const setEnabled = async (kind, w, enabled) => {
    try {
      await write({ key: `webhook:${kind}:${w.id}:enabled`, last: true, method: 'PATCH', path: `/api/webhooks/${kind}/${encodeURIComponent(w.id)}`, body: { enabled } })
    } catch (e) {
      errorToast(e, "Couldn't save")
    }
    hooks.refresh()
  }

  const remove = async (kind, w) => {
    const ok = await confirm({
      title: kind === 'incoming' ? `Delete ${w.name}?` : 'Delete this webhook?',
      body: kind === 'incoming' ? 'Calls to its address stop working.' : 'Qev stops sending to it.',
      confirm: 'Delete',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/webhooks/${kind}/${encodeURIComponent(w.id)}` })
      toast('Webhook deleted', { tone: 'ok' })
    } catch (e) {
      errorToast(e, "Couldn't delete")
    }
    hooks.refresh()
  }

  return (
    <>
      <p className="mb-6 text-ui text-muted">Let other services tell Qev things, and let Qev tell them what it did.</p>
      <Loaded resource={hooks} what="webhooks">
        {(data) => (
          <>
            <HookBlock
              id="incoming"
              caption="Incoming"
              action="New incoming"
              onNew={() => setDialog('incoming')}
              items={data.incoming}
              empty="Give a service like GitHub or a form tool an address to POST to, and tell Qev what to do with each call."
            >
              {(w) => (
                <Row key={w.id} data-testid="incoming-row">
                  <div className="flex items-center gap-2">
                    <p className="min-w-0 flex-1 truncate font-medium text-ink">
                      {w.name} {w.quiet && <Pill>Quiet</Pill>}
                    </p>
                    <Switch label={`Accept calls for ${w.name}`} checked={w.enabled} onChange={(on) => setEnabled('incoming', w, on)} />
                    <IconButton label={`Delete ${w.name}`} icon={Trash2} onClick={() => remove('incoming', w)} />
                  </div>
                  <p className="text-ui text-ink-2">{w.instruction}</p>
                  <p className="text-meta text-muted">
                    {w.calls > 0 ? plural(w.calls, 'call') : 'No calls yet'}
                    {Number.isFinite(w.last_call) && ` · last ${relative(w.last_call)}`}
                  </p>
                  {typeof w.url === 'string' && <CopyBox value={w.url} />}
                </Row>
              )}
            </HookBlock>
            <HookBlock
              id="outgoing"
              caption="Outgoing"
              action="New outgoing"
              onNew={() => setDialog('outgoing')}
              items={data.outgoing}
              empty="Send Qev's events (finished tasks, computer runs, code, approvals) to Zapier, n8n or your own server."
            >
              {(w) => (
                <Row key={w.id} data-testid="outgoing-row">
                  <div className="flex items-center gap-2">
                    <p className="min-w-0 flex-1 truncate font-mono text-ui text-ink">{w.url}</p>
                    <Switch label={`Send to ${w.url}`} checked={w.enabled} onChange={(on) => setEnabled('outgoing', w, on)} />
                    <IconButton label="Delete this webhook" icon={Trash2} onClick={() => remove('outgoing', w)} />
                  </div>
                  <p className="text-meta text-muted">
                    {w.events.join(', ')}
                    {w.signed && ' · signed'}
                    {w.last_status != null && ` · last answer ${w.last_status}`}
                  </p>
                </Row>
              )}
            </HookBlock>
            {dialog === 'incoming' && <NewIncoming write={write} onClose={() => setDialog(null)} onCreated={onCreated} />}
            {dialog === 'outgoing' && (
              <NewOutgoing eventTypes={data.event_types} write={write} onClose={() => setDialog(null)} onCreated={onCreated} />
            )}
          </>
        )}
      </Loaded>
      {created && <Created text={created.text} value={created.value} onClose={() => setCreated(null)} />}
    </>
  )
}

function HookBlock({ id, caption, action, onNew, items, empty, children }) {
  return (
    <Block id={id} caption={caption}>
      <Button className="self-start" onClick={onNew}>
        <Plus size={14} aria-hidden="true" />
        {action}
      </Button>
      {items.length === 0 ? <EmptyState title="None yet." text={empty} /> : <ul>{items.map(children)}</ul>}
    </Block>
  )
}
