// The shell's overlays: the command palette, the shortcut sheet, the tour and the announce
// dialog (with the key handler that opens them), each its own chunk, loaded when first
// needed. An entry with a UI flag is mounted while that flag is set and closes by clearing
// it; one without is mounted whenever the app is ready. A control that opens an overlay is
// shown only once the overlay is listed here, so nothing offers what does not exist yet.
// The key handler is the exception: small, and in the shell itself, so the keys work from
// the first moment the app is ready.
import { lazy } from 'react'
import KeyHandler from '../overlays/KeyHandler.jsx'

export const OVERLAYS = [
  { id: 'keys', View: KeyHandler },
  { id: 'palette', flag: 'palette', View: lazy(() => import('../overlays/Palette.jsx')) },
  { id: 'shortcuts', flag: 'shortcuts', View: lazy(() => import('../overlays/Shortcuts.jsx')) },
  { id: 'announce', flag: 'announce', View: lazy(() => import('../overlays/Announce.jsx')) },
  { id: 'tour', View: lazy(() => import('../overlays/Tour.jsx')) },
]

export const hasOverlay = (flag, list = OVERLAYS) => list.some((o) => o.flag === flag)
