import { useCallback, useEffect, useRef, useState } from 'react'
import { onAuthLost } from '../lib/connection.js'
import { eventStream } from '../lib/eventStream.js'
import { isDesktop } from './host.js'
import { authLostGate, BAD_CODE_GATE, startUp } from './startup.js'
import { PageSpinner } from '../ui/Spinner.jsx'
import { BrowserGate } from '../gate/BrowserGate.jsx'
import { Unreachable } from '../gate/Unreachable.jsx'
import { DesktopGate } from '../gate/DesktopGate.jsx'
import { Toasts } from '../shell/Toasts.jsx'
import { Ready } from './Ready.jsx'

export default function App() {
  const [state, setState] = useState({ kind: 'booting' })
  const run = useRef(0)

  const boot = useCallback(async () => {
    const n = ++run.current
    setState({ kind: 'booting' })
    const next = await startUp()
    if (run.current === n) setState(next)
  }, [])

  useEffect(() => {
    boot()
  }, [boot])

  // Any 401, or sign-out: back to the gate.
  useEffect(
    () =>
      onAuthLost(() => {
        run.current += 1
        eventStream.stop()
        setState(authLostGate())
      }),
    [],
  )

  // The event stream runs only while the app is ready.
  useEffect(() => {
    if (state.kind !== 'ready') return undefined
    eventStream.seed(state.status)
    eventStream.start(() => setState({ kind: 'gate', error: BAD_CODE_GATE, refused: true }))
    return () => eventStream.stop()
  }, [state])

  let screen
  if (state.kind === 'booting') screen = <PageSpinner />
  else if (state.kind === 'unreachable') {
    screen = (
      <Unreachable
        message={state.message}
        onRetry={boot}
        onOtherBrain={isDesktop() ? () => setState({ kind: 'gate' }) : undefined}
      />
    )
  } else if (state.kind === 'gate') {
    screen = isDesktop() ? (
      <DesktopGate error={state.error} editCurrent={!!state.refused} />
    ) : (
      <BrowserGate error={state.error} onSignedIn={boot} />
    )
  } else screen = <Ready status={state.status} />

  return (
    <>
      {screen}
      <Toasts />
    </>
  )
}
