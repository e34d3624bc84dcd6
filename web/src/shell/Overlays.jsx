import { Component, Suspense } from 'react'
import { setUiFlags, useUiFlags } from '../lib/uiFlags.js'
import { errorToast, toast } from '../lib/toasts.js'
import { isCodeLoadFailure, reloadPage, UPDATED } from './codeLoad.js'
import { OVERLAYS } from './overlays.js'

// The one mount of the shell's overlays (see overlays.js).
export function Overlays({ list = OVERLAYS }) {
  const flags = useUiFlags()
  return list.map(({ id, flag, View }) =>
    flag && !flags[flag] ? null : (
      <OverlayBoundary key={id} flag={flag}>
        <Suspense fallback={null}>
          <View onClose={flag ? () => setUiFlags({ [flag]: false }) : undefined} />
        </Suspense>
      </OverlayBoundary>
    ),
  )
}

// An overlay that fails to load or throws takes nothing else down: it closes and says why
// (each new opening tries again).
class OverlayBoundary extends Component {
  state = { failed: false }

  static getDerivedStateFromError() {
    return { failed: true }
  }

  componentDidCatch(error) {
    if (isCodeLoadFailure(error)) {
      toast(`${UPDATED}. Reload to use the new version.`, { tone: 'error', action: { label: 'Reload', run: reloadPage } })
    } else {
      errorToast(error, "Couldn't open that")
    }
    if (this.props.flag) setUiFlags({ [this.props.flag]: false })
  }

  render() {
    return this.state.failed ? null : this.props.children
  }
}
