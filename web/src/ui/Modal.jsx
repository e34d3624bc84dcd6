import { useEffect, useId, useRef } from 'react'
import { X } from 'lucide-react'
import { IconButton } from './Button.jsx'

const WIDTH = { sm: 'wide:w-[26rem]', md: 'wide:w-[34rem]', lg: 'wide:w-[44rem]' }

// A dialog: Escape or a press outside closes it. A bottom sheet on narrow screens.
export function Modal({ title, description, size = 'md', onClose, onSubmit, footer, children, label }) {
  const panel = useRef(null)
  const titleId = useId()
  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.stopPropagation()
        onClose?.()
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [onClose])
  useEffect(() => {
    const el = panel.current
    if (!el) return
    const first = el.querySelector('[autofocus], input, textarea, select, button[type="submit"]')
    ;(first ?? el).focus()
  }, [])

  const Body = onSubmit ? 'form' : 'div'
  const bodyProps = onSubmit
    ? {
        onSubmit: (e) => {
          e.preventDefault()
          onSubmit(e)
        },
      }
    : {}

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
