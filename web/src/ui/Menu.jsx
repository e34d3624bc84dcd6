import { useEffect, useLayoutEffect, useRef, useState } from 'react'

// A drop-down menu. items: {label, icon, onSelect, danger, disabled, hint} or '-' between groups.
export function Menu({ trigger, items, align = 'start', label }) {
  const [open, setOpen] = useState(false)
  const [active, setActive] = useState(-1)
  const [above, setAbove] = useState(false)
  const root = useRef(null)
  const button = useRef(null)
  const list = useRef(null)
  const choices = items.map((it, i) => (it !== '-' && !it.disabled ? i : -1)).filter((i) => i >= 0)

  const close = (refocus = true) => {
    setOpen(false)
    setActive(-1)
    if (refocus) button.current?.focus()
  }

  useEffect(() => {
    if (!open) return undefined
    const onDown = (e) => {
      if (!root.current?.contains(e.target)) close(false)
    }
    document.addEventListener('pointerdown', onDown)
    return () => document.removeEventListener('pointerdown', onDown)
  }, [open])

  useLayoutEffect(() => {
    if (!open || !list.current || !button.current) return
    const b = button.current.getBoundingClientRect()
    const h = list.current.offsetHeight
    setAbove(b.bottom + h + 8 > window.innerHeight && b.top - h - 8 > 0)
    list.current.focus()
  }, [open])

  const choose = (i) => {
    const item = items[i]
    if (!item || item === '-' || item.disabled) return
    close()
    item.onSelect?.()
  }

  const onKey = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault()
      if (!choices.length) return
      const at = choices.indexOf(active)
      const step = e.key === 'ArrowDown' ? 1 : -1
      const next = at < 0 ? (step > 0 ? 0 : choices.length - 1) : (at + step + choices.length) % choices.length
      setActive(choices[next])
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault()
      choose(active)
    } else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault()
      e.stopPropagation()
      close()
    }
  }

  return (
    <div ref={root} className="relative inline-flex">
      {trigger({
        ref: button,
        'aria-haspopup': 'menu',
        'aria-expanded': open,
        onClick: (e) => {
          e.preventDefault()
          e.stopPropagation()
          if (open) close(false)
          else setOpen(true)
        },
      })}
      {open && (
        <div
          ref={list}
          role="menu"
          aria-label={label}
          tabIndex={-1}
          onKeyDown={onKey}
          className={`absolute z-40 min-w-44 rounded-card border border-hairline bg-raised py-1 shadow-lg outline-none ${
            above ? 'bottom-full mb-1' : 'top-full mt-1'
          } ${align === 'end' ? 'right-0' : 'left-0'}`}
        >
          {items.map((item, i) =>
            item === '-' ? (
              <div key={`sep-${i}`} role="separator" className="my-1 h-px bg-hairline" />
            ) : (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                aria-disabled={item.disabled || undefined}
                tabIndex={-1}
                onMouseEnter={() => !item.disabled && setActive(i)}
                onClick={(e) => {
                  e.stopPropagation()
                  choose(i)
                }}
                className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-ui ${
                  item.disabled ? 'cursor-default opacity-45' : ''
                } ${item.danger ? 'text-danger' : 'text-ink'} ${active === i ? 'bg-hover' : ''}`}
              >
                {item.icon && <item.icon size={14} aria-hidden="true" />}
                <span className="flex-1">{item.label}</span>
                {item.hint && <span className="text-meta text-faint">{item.hint}</span>}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  )
}
