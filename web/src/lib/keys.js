// Marks an element whose keys belong to it (a terminal, a live view), not to the page.
export const CAPTURE_KEYS_ATTR = 'data-capture-keys'

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'button', 'submit'])

// True when a key press belongs to what the user is typing in, not to page shortcuts.
export function isTypingTarget(target) {
  if (!target || typeof target.closest !== 'function') return false
  if (target.isContentEditable) return true
  if (target.closest('[contenteditable]:not([contenteditable="false"])')) return true
  const tag = target.tagName
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (tag === 'INPUT' && !NOT_TEXT_INPUTS.has((target.getAttribute('type') ?? 'text').toLowerCase())) return true
  return target.closest(`[${CAPTURE_KEYS_ATTR}]`) !== null
}

// A multi-line box's key handler: Ctrl+Enter (⌘+Enter on a Mac) runs `submit`.
export const submitOnCtrlEnter = (submit) => (e) => {
  if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
    e.preventDefault()
    submit()
  }
}
