import { forwardRef, useLayoutEffect, useRef } from 'react'
import { Search, X } from 'lucide-react'

// One of a few options; Left and Right move and choose, wrapping round.
export function Segmented({ options, value, onChange, label }) {
  const onKey = (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return
    e.preventDefault()
    const i = options.findIndex((o) => o.value === value)
    const step = e.key === 'ArrowRight' ? 1 : -1
    const next = options[(i + step + options.length) % options.length]
    onChange(next.value)
    const buttons = [...e.currentTarget.querySelectorAll('[role="radio"]')]
    buttons.find((b) => b.dataset.value === String(next.value))?.focus()
  }
  return (
    <div role="radiogroup" aria-label={label} onKeyDown={onKey} className="inline-flex flex-wrap rounded-control bg-sunken p-0.5">
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          data-value={o.value}
          tabIndex={o.value === value ? 0 : -1}
          onClick={() => onChange(o.value)}
          className={`rounded-[5px] px-2.5 py-1 text-ui whitespace-nowrap ${o.value === value ? 'bg-surface font-medium text-ink shadow-sm' : 'text-muted'}`}
        >
          {o.label}
        </button>
      ))}
    </div>
  )
}

export function Switch({ checked, onChange, label, disabled }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={!!checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={`relative h-5 w-9 shrink-0 rounded-full transition-colors disabled:opacity-50 ${checked ? 'bg-accent' : 'bg-subtle'}`}
    >
      {/* Placed from the track's left edge: without one it would start from the button's middle. */}
      <span className={`absolute top-0.5 left-0 size-4 rounded-full bg-surface shadow transition-transform ${checked ? 'translate-x-4.5' : 'translate-x-0.5'}`} />
    </button>
  )
}

export function Checkbox({ checked, onChange, label, disabled }) {
  return (
    <label className="inline-flex items-center gap-2 text-ui">
      <input type="checkbox" className="size-4 accent-accent" checked={!!checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  )
}

export function Slider({ min, max, step = 1, value, onChange, label, format = (v) => v }) {
  return (
    <div className="flex items-center gap-3 text-meta text-muted">
      <span>{format(min)}</span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
        className="flex-1 accent-accent"
      />
      <span>{format(max)}</span>
      <span className="min-w-12 text-right font-medium text-ink">{format(value)}</span>
    </div>
  )
}

export const SearchBox = forwardRef(function SearchBox({ value, onChange, placeholder, label, hint, onEscape, className = '' }, ref) {
  return (
    <div className={`flex h-8 items-center gap-2 rounded-control border border-hairline bg-surface px-2 ${className}`}>
      <Search size={14} className="text-faint" aria-hidden="true" />
      <input
        ref={ref}
        type="search"
        value={value}
        aria-label={label ?? placeholder}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault()
            onChange('')
            onEscape?.()
          }
        }}
        className="min-w-0 flex-1 bg-transparent text-ui outline-none placeholder:text-faint [&::-webkit-search-cancel-button]:hidden"
      />
      {value ? (
        <button type="button" aria-label="Clear search" onClick={() => onChange('')} className="text-faint hover:text-ink">
          <X size={13} aria-hidden="true" />
        </button>
      ) : (
        hint
      )}
    </div>
  )
})

// A text area that grows with its content up to `rows` lines, then scrolls.
export const TextArea = forwardRef(function TextArea({ rows = 12, minRows = 1, value, className = '', ...rest }, outer) {
  const inner = useRef(null)
  useLayoutEffect(() => {
    const el = inner.current
    if (!el) return
    const line = parseFloat(getComputedStyle(el).lineHeight) || 20
    const pad = el.offsetHeight - el.clientHeight + parseFloat(getComputedStyle(el).paddingTop) + parseFloat(getComputedStyle(el).paddingBottom)
    el.style.height = 'auto'
    el.style.height = `${Math.min(Math.max(el.scrollHeight, line * minRows), line * rows + pad)}px`
  }, [value, rows, minRows])
  return (
    <textarea
      ref={(el) => {
        inner.current = el
        if (typeof outer === 'function') outer(el)
        else if (outer) outer.current = el
      }}
      rows={minRows}
      value={value}
      className={`w-full resize-none overflow-y-auto rounded-control border border-hairline bg-surface px-3 py-2 text-body outline-none focus:border-prominent ${className}`}
      {...rest}
    />
  )
})

// A labelled form field with help text; an error takes the help's place.
export function Field({ label, help, error, children, id }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-ui font-medium text-ink">
        {label}
      </label>
      {children}
      {error ? (
        <p role="alert" className="text-meta text-danger">
          {error}
        </p>
      ) : (
        help && <p className="text-meta text-muted">{help}</p>
      )}
    </div>
  )
}

export const inputClass =
  'h-9 w-full rounded-control border border-hairline bg-surface px-3 text-body outline-none placeholder:text-faint focus:border-prominent'
