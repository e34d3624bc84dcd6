import { useEffect, useRef } from 'react'
import { connection } from '../../../lib/connection.js'
import { api } from '../../../lib/request.js'
import { errorToast, toast } from '../../../lib/toasts.js'
import { useWrites } from '../../../lib/writes.js'
import { Button } from '../../../ui/Button.jsx'
import { Switch } from '../../../ui/controls.jsx'
import { EmptyState } from '../../../ui/EmptyState.jsx'
import { Pill } from '../../../ui/Pill.jsx'
import { Block } from '../controls/Block.jsx'
import { fromBrain, useSignInWindows } from '../signInWindow.js'
import { Loaded, Row } from './Loaded.jsx'

const POLL_MS = 3000
const POLLS = 40

// After a sign-in starts: the apps list every 3 s until that app is connected, 40 polls have
// gone by, or a poll fails. Returns the function that stops it.
export function pollUntilConnected({ slug, load, onList, every = POLL_MS, max = POLLS }) {
  let polls = 0
  let stopped = false
  const id = setInterval(async () => {
    polls += 1
    if (polls >= max) clearInterval(id) // the last answer still counts
    try {
      const next = await load()
      if (stopped) return
      onList(next)
      if (appsOf(next).some((a) => a.slug === slug && a.connected)) stop()
    } catch {
      stop()
    }
  }, every)
  function stop() {
    stopped = true
    clearInterval(id)
  }
  return stop
}

export const appsOf = (data) => data?.apps ?? []

// Outside apps signed in through the brain: connect, and let Qev use them or not.
export function AppsBlock({ apps, connectors, onSetUp }) {
  const polling = useRef(() => {})
  const stopPolling = () => polling.current()
  const write = useWrites()
  const prepare = useSignInWindows()
  useEffect(() => () => polling.current(), [])

  // A finished sign-in page may tell us so; only the brain's own pages are listened to.
  const refresh = apps.refresh
  useEffect(() => {
    const onMessage = (e) => {
      if (!fromBrain(e, connection().base) || e.data?.type !== 'qev-app-connected') return
      toast('Connected', { tone: 'ok' })
      refresh()
    }
    window.addEventListener('message', onMessage)
    return () => window.removeEventListener('message', onMessage)
  }, [refresh])

  const connect = async (app) => {
    const signIn = prepare()
    try {
      const { url } = (await write({ path: `/api/apps/${encodeURIComponent(app.slug)}/connect` })) ?? {}
      await signIn.open(url)
    } catch (e) {
      signIn.close()
      errorToast(e, `Couldn't connect ${app.name}`)
      return
    }
    toast(`Finish signing in to ${app.name}, then come back here`, { tone: 'live' })
    stopPolling()
    polling.current = pollUntilConnected({ slug: app.slug, load: () => api('/api/apps'), onList: apps.mutate })
  }

  const setEnabled = async (app, enabled) => {
    apps.mutate((d) => ({ ...d, apps: appsOf(d).map((a) => (a.slug === app.slug ? { ...a, enabled } : a)) }))
    try {
      await write({ key: `app:${app.slug}:enabled`, last: true, method: 'PATCH', path: `/api/apps/${encodeURIComponent(app.slug)}`, body: { enabled } })
      toast(enabled ? `Qev can use ${app.name} now` : `${app.name} turned off for Qev`, { tone: 'ok' })
    } catch (e) {
      errorToast(e, "Couldn't save")
      apps.refresh()
    }
  }

  return (
    <Block
      id="apps"
      caption="Apps"
      description="Connect an app once and Qev can use it by voice and in chat. Sign-in happens on the app's own page; Qev never sees your password."
    >
      <Loaded resource={apps} what="apps">
        {(data) => {
          const list = appsOf(data)
          const configured = data?.configured !== false
          return (
            <>
              {!configured && (
                <p className="rounded-control bg-sunken p-3 text-ui text-ink-2">
                  {"To connect apps, set up Composio under Services below (or add COMPOSIO_API_KEY to the brain's .env) and restart the brain."}
                </p>
              )}
              {list.length === 0 ? (
                <EmptyState title="No apps available" />
              ) : (
                <ul>
                  {list.map((app) => (
                    <Row key={app.slug} data-testid="app-row">
                      <div className="flex items-center gap-2">
                        <p className="min-w-0 flex-1 truncate font-medium text-ink">
                          {app.name}{' '}
                          {app.connected ? (
                            <Pill tone={app.enabled ? 'ok' : 'neutral'}>{app.enabled ? 'In use' : 'Connected'}</Pill>
                          ) : (
                            app.needs_setup && <Pill tone="busy">Needs setup</Pill>
                          )}
                        </p>
                        {app.connected && <Switch label={`Let Qev use ${app.name}`} checked={!!app.enabled} onChange={(on) => setEnabled(app, on)} />}
                        <AppAction app={app} configured={configured} connectors={connectors} onConnect={connect} onSetUp={onSetUp} />
                      </div>
                      {app.blurb && <p className="text-meta text-muted">{app.blurb}</p>}
                    </Row>
                  ))}
                </ul>
              )}
            </>
          )
        }}
      </Loaded>
    </Block>
  )
}

function AppAction({ app, configured, connectors, onConnect, onSetUp }) {
  if (app.needs_setup) {
    const connector = connectors.find((c) => c.slug === app.slug)
    if (!connector) return <span className="text-meta text-faint">Not available yet</span>
    return <Button onClick={() => onSetUp(connector)}>Set up</Button>
  }
  return (
    <Button disabled={!configured} onClick={() => onConnect(app)}>
      {app.connected ? 'Reconnect' : 'Connect'}
    </Button>
  )
}
