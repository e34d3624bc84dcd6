import { useCallback, useEffect, useRef, useState } from 'react'
import { LiveScreen } from './LiveScreen.jsx'
import { LiveToolbar } from './LiveToolbar.jsx'
import { useLive } from './useLive.js'

// The live view of one computer: its toolbar (placed by the page) and its screen.
export function useLiveView(computer, name) {
  const live = useLive(computer, name)
  const screen = useRef(null)
  const fullRef = useRef(null)
  const [full, setFull] = useState(false)

  useEffect(() => {
    const update = () => setFull(!!fullRef.current && document.fullscreenElement === fullRef.current)
    document.addEventListener('fullscreenchange', update)
    return () => document.removeEventListener('fullscreenchange', update)
  }, [])

  const onFull = useCallback(() => {
    if (document.fullscreenElement) {
      document.exitFullscreen?.().catch(() => {})
      return
    }
    fullRef.current
      ?.requestFullscreen?.()
      .then(() => screen.current?.focus())
      .catch(() => {})
  }, [])

  const { control, setControl, startControl } = live
  const onControl = useCallback(() => {
    if (control !== 'off') setControl('off')
    else if (startControl()) screen.current?.focus()
  }, [control, setControl, startControl])

  // In full screen the toolbar moves into the full-screen element, so control can be stopped
  // and full screen left from there.
  const toolbar = <LiveToolbar live={live} full={full} onFull={onFull} onControl={onControl} />
  return {
    live,
    toolbar: full ? null : toolbar,
    screen: <LiveScreen live={live} screen={screen} fullRef={fullRef} toolbar={full ? toolbar : null} />,
  }
}
