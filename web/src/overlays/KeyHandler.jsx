import { useEffect, useRef } from 'react'
import { useNavigate } from 'react-router'
import { isTypingTarget } from '../lib/keys.js'
import { closeOverlays, openOverlay } from '../lib/uiFlags.js'
import { layerOpen } from '../ui/layers.js'
import { keyAction } from './shortcuts.js'

// The app-wide keys, on the window for as long as the app is ready. While a dialog or menu
// is open the single keys wait, as the page's other keys do.
export default function KeyHandler() {
  const navigate = useNavigate()
  const jump = useRef(null)
  useEffect(() => {
    const onKey = (e) => {
      const next = keyAction(e, jump.current, Date.now(), isTypingTarget(e.target) || layerOpen())
      jump.current = next.jump
      if (!next.do) return
      e.preventDefault()
      if (next.do === 'palette') openOverlay('palette')
      else if (next.do === 'sheet') openOverlay('shortcuts')
      else {
        // A place opened from the keys is not left under an overlay.
        closeOverlays()
        navigate(next.to)
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [navigate])
  return null
}
