import { useEffect, useRef, useState } from 'react'
import { CAPTURE_KEYS_ATTR } from '../../../lib/keys.js'
import { shortcut } from '../../../app/host.js'
import {
  MOVE_EVERY_MS,
  WHEEL_MS,
  clickCount,
  createKeyRules,
  createTypingBuffer,
  isDrag,
  modifiers,
  pointerButton,
  toFraction,
  wheelScroll,
  wheelSteps,
} from './input.js'

function overlayText(live) {
  const { conn, name, hidden } = live
  if (conn.state === 'connecting') return `Connecting to ${name}…`
  if (conn.state === 'paused') return hidden ? 'Paused while this window is in the background' : 'Paused'
  if (conn.state === 'error') return conn.error || "Can't show this screen right now"
  return 'Waiting for the first picture…'
}

// The picture with remote control: pointer, wheel and keys become input messages while
// control is on. `screen` is the focusable element, shared with the toolbar.
export function LiveScreen({ live, screen, fullRef, toolbar }) {
  const { canvas, control, send, name } = live
  const controlling = control !== 'off'
  const controllingRef = useRef(controlling)
  controllingRef.current = controlling
  const [focused, setFocused] = useState(false)
  const press = useRef(null) // {point, sx, sy, button, dragging, modifiers}
  const lastClick = useRef(null)
  const lastMove = useRef({ at: -Infinity, timer: null, latest: null })
  const wheel = useRef(null) // {dx, dy, timer, point}
  const keyRules = useRef(createKeyRules())
  const input = (op, fields) => send({ type: 'input', op, ...fields })
  const typing = useRef(null)
  typing.current ??= createTypingBuffer((text) => input('type', { text }))
  const sendRef = useRef(send)
  sendRef.current = send

  // Fractions of the picture for a point of an event, or null outside it.
  const at = (e) => {
    const c = canvas.current
    if (!c || !c.width) return null
    const r = c.getBoundingClientRect()
    return toFraction(e.clientX - r.left, e.clientY - r.top, r, { width: c.width, height: c.height })
  }

  // Typed text goes out as control ends; a move or scroll still held back is dropped, and
  // nothing goes after the view has gone.
  useEffect(() => {
    if (!controlling) {
      typing.current.flush()
      press.current = null
      const m = lastMove.current
      clearTimeout(m.timer)
      m.timer = null
      m.latest = null
      clearTimeout(wheel.current?.timer)
      wheel.current = null
    }
  }, [controlling])
  useEffect(() => {
    const m = lastMove.current
    return () => {
      typing.current.drop()
      clearTimeout(m.timer)
      clearTimeout(wheel.current?.timer)
    }
  }, [])

  // Wheel listeners must be able to keep the page from scrolling: React's are passive.
  useEffect(() => {
    const el = screen.current
    if (!el || !controlling) return undefined
    const onWheel = (e) => {
      e.preventDefault()
      const { dx, dy } = wheelSteps(e)
      const point = at(e)
      if (!wheel.current) {
        const burst = { dx: 0, dy: 0, point: null, timer: null }
        burst.timer = setTimeout(() => {
          wheel.current = null
          if (!controllingRef.current) return
          const scroll = wheelScroll(burst.dx, burst.dy)
          if (scroll && burst.point) input('scroll', { ...burst.point, ...scroll })
        }, WHEEL_MS)
        wheel.current = burst
      }
      wheel.current.dx += dx
      wheel.current.dy += dy
      wheel.current.point = point
    }
    el.addEventListener('wheel', onWheel, { passive: false })
    return () => el.removeEventListener('wheel', onWheel)
  }, [controlling, screen])

  const onPointerDown = (e) => {
    if (!controlling) return
    const button = pointerButton(e.button)
    const point = at(e)
    if (!point || !button) return
    e.preventDefault()
    screen.current?.focus()
    e.currentTarget.setPointerCapture?.(e.pointerId)
    press.current = { point, sx: e.clientX, sy: e.clientY, button, dragging: false, modifiers: modifiers(e) }
  }

  const onPointerMove = (e) => {
    if (!controlling) return
    const p = press.current
    if (p) {
      if (!p.dragging && isDrag(e.clientX - p.sx, e.clientY - p.sy)) p.dragging = true
      return
    }
    if (e.pointerType !== 'mouse') return
    const point = at(e)
    if (!point) return
    const m = lastMove.current
    m.latest = point
    const sendMove = (at) => {
      m.timer = null
      m.at = at
      if (m.latest && controllingRef.current) input('move', m.latest)
      m.latest = null
    }
    const wait = m.at + MOVE_EVERY_MS - e.timeStamp
    if (wait <= 0) sendMove(e.timeStamp)
    else if (m.timer === null) m.timer = setTimeout(() => sendMove(m.at + MOVE_EVERY_MS), wait)
  }

  const onPointerUp = (e) => {
    const p = press.current
    press.current = null
    if (!p || !controlling) return
    typing.current.flush()
    if (p.dragging) {
      const to = at(e) ?? p.point
      input('drag', { from: [p.point.x, p.point.y], to: [to.x, to.y], modifiers: p.modifiers })
      return
    }
    // Gaps are measured between event times (when the person acted), not handler runs.
    const click = { at: e.timeStamp, button: p.button, ...p.point }
    click.count = clickCount(lastClick.current, click)
    lastClick.current = click
    input('click', { ...p.point, button: p.button, count: click.count, modifiers: p.modifiers })
  }

  const onKeyDown = (e) => {
    if (!controlling) return
    const rule = keyRules.current(e, e.timeStamp)
    if (rule.kind === 'ignore') return
    e.preventDefault()
    e.stopPropagation()
    if (rule.kind === 'release') {
      screen.current?.blur()
    } else if (rule.kind === 'type') {
      typing.current.add(rule.text)
    } else {
      typing.current.flush()
      input('key', { key: rule.key, modifiers: rule.modifiers })
    }
  }

  const capture = controlling ? { [CAPTURE_KEYS_ATTR]: '' } : {}
  return (
    <div ref={fullRef} className="flex min-h-0 flex-1 flex-col bg-ink">
      {toolbar && <div className="bg-page px-3 py-2">{toolbar}</div>}
      {controlling && (
        <div role="status" className="flex flex-wrap items-center gap-x-2 bg-accent px-3 py-1 text-meta text-on-accent">
          <span className="font-medium">{control === 'asking' ? `Waiting for ${name} to allow control` : `You're controlling ${name}`}</span>
          <span>{focused ? `Keys go to ${name}. Press Esc twice to release the keyboard.` : 'Click the screen to send keys and clicks.'}</span>
        </div>
      )}
      <div
        ref={screen}
        tabIndex={0}
        // While controlled its keys go to the computer: assistive technology passes them on.
        role={controlling ? 'application' : 'group'}
        aria-label={`Screen of ${name}`}
        data-testid="live-screen"
        {...capture}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => (press.current = null)}
        onKeyDown={onKeyDown}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false)
          typing.current.flush()
        }}
        onContextMenu={(e) => controlling && e.preventDefault()}
        className={`relative min-h-0 flex-1 touch-none outline-none select-none ${controlling ? 'cursor-crosshair focus-visible:ring-2 focus-visible:ring-accent' : ''}`}
      >
        <canvas ref={canvas} className="absolute inset-0 h-full w-full object-contain" />
        {!live.hasPicture && (
          <div className="absolute inset-0 flex items-center justify-center p-6 text-center text-ui text-surface/80" data-testid="live-overlay">
            {overlayText(live)}
          </div>
        )}
        {live.hasPicture && live.conn.state === 'error' && (
          <div role="alert" className="absolute inset-x-0 top-0 bg-danger/90 px-3 py-1.5 text-meta text-surface">
            {live.conn.error || "Can't show this screen right now"}
          </div>
        )}
      </div>
      <p className={`bg-page pt-2 text-meta text-muted ${toolbar ? 'px-3 pb-2' : ''}`}>
        {controlling
          ? `Click, double-click, right-click, drag and scroll as usual. Shortcuts like ${shortcut('C')} go to ${name}.`
          : live.allowControl
            ? 'View only. Turn on Control to use it with your mouse and keyboard.'
            : 'View only. Remote control is off for this computer.'}
      </p>
    </div>
  )
}
