// How pointer, wheel and keyboard input on the live view becomes the brain's input messages.
// Pure rules, kept apart from the view so that each can be checked on its own.

export const CLICK_GAP_MS = 450
export const CLICK_NEAR = 0.01
export const DRAG_PX = 5
export const MOVE_EVERY_MS = 120
export const WHEEL_MS = 90
export const TYPE_QUIET_MS = 60
export const ESCAPE_TWICE_MS = 600

const round4 = (v) => Math.round(v * 10000) / 10000

// The picture is drawn scaled to fit the box and centred. A point in the box (pixels from
// its top left) as fractions of the picture, or null when it lies outside the picture.
export function toFraction(x, y, box, picture) {
  if (!(box.width > 0 && box.height > 0 && picture.width > 0 && picture.height > 0)) return null
  const scale = Math.min(box.width / picture.width, box.height / picture.height)
  const w = picture.width * scale
  const h = picture.height * scale
  const fx = (x - (box.width - w) / 2) / w
  const fy = (y - (box.height - h) / 2) / h
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return null
  return { x: round4(fx), y: round4(fy) }
}

// A press moved further than this (on the screen) is a drag.
export const isDrag = (dx, dy) => Math.hypot(dx, dy) > DRAG_PX

// Fractions carry 4 decimals; compare in those units so that 0.51 − 0.5 is 0.01.
const near = (a, b) => Math.round(Math.abs(a - b) * 10000) <= CLICK_NEAR * 10000

// The count of a click given the one before it ({at, button, x, y, count} or null).
export function clickCount(previous, click) {
  if (
    previous &&
    click.at - previous.at < CLICK_GAP_MS &&
    previous.button === click.button &&
    near(previous.x, click.x) &&
    near(previous.y, click.y)
  ) {
    return Math.min(previous.count + 1, 3)
  }
  return 1
}

const BUTTONS = ['left', 'middle', 'right']

// The brain's name of a pressed mouse button: primary, middle and secondary only (back,
// forward and the rest act on nothing), else null.
export const pointerButton = (button) => BUTTONS[button] ?? null

// Held modifier keys, in the brain's order.
export function modifiers(e) {
  const out = []
  if (e.metaKey) out.push('cmd')
  if (e.ctrlKey) out.push('ctrl')
  if (e.altKey) out.push('option')
  if (e.shiftKey) out.push('shift')
  return out
}

// A wheel event's deltas in the brain's steps: lines count a third, pages three, pixels a
// hundredth.
export function wheelSteps(e) {
  const factor = e.deltaMode === 1 ? 1 / 3 : e.deltaMode === 2 ? 3 : 0.01
  return { dx: e.deltaX * factor, dy: e.deltaY * factor }
}

// The scroll of a summed burst, or null when it is too small to send.
export function wheelScroll(dx, dy) {
  const amount = (v) => Math.min(15, Math.max(1, Math.round(Math.abs(v))))
  if (Math.abs(dy) >= Math.abs(dx) && Math.abs(dy) >= 0.5) {
    return { direction: dy > 0 ? 'down' : 'up', amount: amount(dy) }
  }
  if (Math.abs(dx) >= 0.5) return { direction: dx > 0 ? 'right' : 'left', amount: amount(dx) }
  return null
}

const NAMED = {
  Enter: 'return',
  Tab: 'tab',
  Escape: 'escape',
  Backspace: 'delete',
  Delete: 'forwarddelete',
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  Home: 'home',
  End: 'end',
  PageUp: 'pageup',
  PageDown: 'pagedown',
  ' ': 'space',
}

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'OS', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock'])

// A modifier pressed alone, or a key that belongs to text being composed: never sent.
export const isIgnoredKey = (e) => e.isComposing || e.key === 'Process' || e.key === 'Dead' || MODIFIER_KEYS.has(e.key)

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u

// The brain's name of a key, or null when it is not sent. A key that types a letter or digit
// is named by what it types, so shortcuts follow the layout (Ctrl+Z on AZERTY is ctrl+z);
// a symbol typed on a letter or digit key (Shift+1, AZERTY's "&") names that key.
export function keyName(e) {
  if (Object.hasOwn(NAMED, e.key)) return NAMED[e.key]
  const f = /^F([1-9]\d?)$/.exec(e.key)
  if (f) return `f${f[1]}`
  if (LETTER_OR_DIGIT.test(e.key)) return e.key.toLowerCase()
  const code = /^(?:Key([A-Z])|Digit(\d))$/.exec(e.code ?? '')
  if (code) return (code[1] ?? code[2]).toLowerCase()
  if ([...e.key].length === 1) return e.key.toLowerCase()
  return null
}

// A key that types its character: one character, with neither cmd, ctrl nor option held.
export const isTypedKey = (e) => [...e.key].length === 1 && !e.metaKey && !e.ctrlKey && !e.altKey

// Typed characters sent as one `type` message once typing pauses; flush() sends what is
// kept at once. send(text) is called with each batch; timers are injectable for tests.
export function createTypingBuffer(send, { wait = TYPE_QUIET_MS, setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let text = ''
  let timer = null
  const flush = () => {
    if (timer !== null) clearTimer(timer)
    timer = null
    if (!text) return
    const out = text
    text = ''
    send(out)
  }
  return {
    add(ch) {
      text += ch
      if (timer !== null) clearTimer(timer)
      timer = setTimer(flush, wait)
    },
    flush,
    // Forgets what is kept, unsent (the view is going away).
    drop() {
      if (timer !== null) clearTimer(timer)
      timer = null
      text = ''
    },
  }
}

// How long to wait before reconnecting after `retries` failed connections in a row.
export const reconnectDelay = (retries) => Math.min(8000, 1000 * retries)

// The rules of a key press on the controlled screen, one press at a time (at: ms):
// {kind: 'ignore'}, {kind: 'type', text}, {kind: 'key', key, modifiers} or {kind: 'release'}
// (a second Escape soon after the first gives the keyboard back instead of being sent).
export function createKeyRules() {
  let lastEscape = null
  return (e, at) => {
    if (isIgnoredKey(e)) return { kind: 'ignore' }
    if (e.key === 'Escape') {
      if (lastEscape !== null && at - lastEscape < ESCAPE_TWICE_MS) {
        lastEscape = null
        return { kind: 'release' }
      }
      lastEscape = at
    }
    if (isTypedKey(e)) return { kind: 'type', text: e.key }
    const key = keyName(e)
    return key ? { kind: 'key', key, modifiers: modifiers(e) } : { kind: 'ignore' }
  }
}
