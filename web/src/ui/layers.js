import { useEffect, useRef, useState } from 'react'

// Dialogs and popovers open over the page, newest last. Escape closes only the top one, and
// only a modal top one holds the focus, so a dialog opened over a dialog leaves the one
// below untouched.
const stack = []

const top = () => stack[stack.length - 1]

// Focusable and shown: where Tab may go inside a dialog.
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

export function focusables(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) => el.getClientRects().length > 0)
}

function onKeyDown(e) {
  const layer = top()
  if (!layer || e.defaultPrevented) return
  if (e.key === 'Escape') {
    e.preventDefault()
    layer.close.current?.()
  } else if (e.key === 'Tab' && layer.modal && layer.node.current) {
    const list = focusables(layer.node.current)
    if (!list.length) {
      e.preventDefault()
      return
    }
    const first = list[0]
    const last = list[list.length - 1]
    const at = document.activeElement
    const inside = layer.node.current.contains(at)
    if (e.shiftKey && (at === first || !inside)) {
      e.preventDefault()
      last.focus()
    } else if (!e.shiftKey && (at === last || !inside)) {
      e.preventDefault()
      first.focus()
    }
  }
}

// Focus that lands outside the modal top layer (a click on a toast, a view focusing its
// own field) goes back in.
function onFocusIn(e) {
  const layer = top()
  const node = layer?.modal && layer.node.current
  if (!node || node.contains(e.target)) return
  const back = layer.lastFocus && node.contains(layer.lastFocus) ? layer.lastFocus : focusables(node)[0] ?? node
  back.focus()
}

function onFocusTrack(e) {
  for (const layer of stack) if (layer.node.current?.contains(e.target)) layer.lastFocus = e.target
}

function listen(on) {
  const method = on ? 'addEventListener' : 'removeEventListener'
  window[method]('keydown', onKeyDown)
  document[method]('focusin', onFocusIn)
  document[method]('focusin', onFocusTrack, true)
}

// True while any dialog or popover is open (keys the page itself would act on wait then).
export const layerOpen = () => stack.length > 0

// While `active`, Escape on the page runs `onEscape`, unless an open dialog or menu takes it.
export function useEscape(active, onEscape) {
  const latest = useRef(onEscape)
  latest.current = onEscape
  useEffect(() => {
    if (!active) return undefined
    const onKey = (e) => {
      if (e.key === 'Escape' && !e.defaultPrevented && !layerOpen()) latest.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [active])
}

// Registers an open layer for as long as the component is mounted; `onClose` may change
// between renders without moving the layer in the stack. A modal layer keeps the focus
// inside `node` and gives it back, when it closes, to where it was when it opened.
export function useLayer({ node, onClose, modal = false }) {
  const close = useRef(onClose)
  close.current = onClose
  // Read while rendering: a field that focuses itself on mount has already moved the focus
  // by the time effects run.
  const [opener] = useState(() => (typeof document === 'undefined' ? null : document.activeElement))
  useEffect(() => {
    const at = document.activeElement
    const layer = { node, close, modal, lastFocus: node.current?.contains(at) ? at : null }
    const returnTo = modal ? opener : null
    stack.push(layer)
    if (stack.length === 1) listen(true)
    return () => {
      const i = stack.indexOf(layer)
      if (i >= 0) stack.splice(i, 1)
      if (!stack.length) listen(false)
      if (!returnTo) return
      // Once the commit is over: a layer opened in the same change (one overlay replacing
      // another) is on top by then and keeps the focus it took.
      queueMicrotask(() => {
        const now = top()
        if (now?.modal && !now.node.current?.contains(returnTo)) return
        if (returnTo.isConnected && typeof returnTo.focus === 'function') returnTo.focus()
      })
    }
  }, [node, modal, opener])
}
