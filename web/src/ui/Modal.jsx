import { useEffect, useId, useRef } from 'react'
import { X } from 'lucide-react'
import { IconButton } from './Button.jsx'
import { useSingleFlight } from '../lib/singleFlight.js'
import { focusables, useLayer } from './layers.js'

const WIDTH = { sm: 'wide:w-[26rem]', md: 'wide:w-[34rem]', lg: 'wide:w-[44rem]' }

// A dialog: Escape (when it is the top one) or a press outside closes it; the focus stays
// inside while it is open and goes back where it was when it closes. It starts on
// `initialFocus` (a ref), else on the field marked `autoFocus`, else on the first field, else
// on the submit button. A bottom sheet on narrow screens.
export function Modal({ title, description, size = 'md', onClose, onSubmit, footer, children, label, initialFocus }) {
  const panel = useRef(null)
  const titleId = useId()
  useLayer({ node: panel, onClose, modal: true })
  useEffect(() => {
    const el = panel.current
    if (!el) return
    // A field marked `autoFocus` has focused itself before this effect runs.
    if (!initialFocus?.current && el.contains(document.activeElement) && document.activeElement !== el) return
    const first =
      initialFocus?.current ??
      el.querySelector('input, textarea, select') ??
      el.querySelector('button[type="submit"]') ??
      focusables(el)[0]
    ;(first ?? el).focus()
  }, []) // only when the dialog opens

  // One submission in flight at a time, however often Enter or the button is pressed.
  const submit = useSingleFlight(onSubmit)
  const Body = onSubmit ? 'form' : 'div'
  const bodyProps = onSubmit ? { onSubmit: submit } : {}

  return (
    <div
      className="fixed inset-0 z-50 flex items-end justify-center bg-ink/35 wide:items-center"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose?.()
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        aria-label={title ? undefined : label}
        tabIndex={-1}
        className={`flex max-h-[92vh] w-full flex-col rounded-t-panel bg-raised shadow-xl outline-none wide:max-h-[85vh] wide:rounded-panel ${WIDTH[size] ?? WIDTH.md}`}
      >
        <Body {...bodyProps} className="flex min-h-0 flex-1 flex-col">
          {(title || onClose) && (
            <header className="flex items-start gap-3 px-5 pt-4 pb-2">
              <div className="min-w-0 flex-1">
                {title && (
                  <h2 id={titleId} className="text-title font-semibold">
                    {title}
                  </h2>
                )}
                {description && <p className="mt-1 text-ui text-muted">{description}</p>}
              </div>
              {onClose && <IconButton label="Close" icon={X} onClick={onClose} />}
            </header>
          )}
          <div className="min-h-0 flex-1 overflow-y-auto px-5 py-2">{children}</div>
          {footer && <footer className="flex justify-end gap-2 px-5 pt-2 pb-4">{footer}</footer>}
        </Body>
      </div>
    </div>
  )
}
