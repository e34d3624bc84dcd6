import { forwardRef } from 'react'
import { Spinner } from './Spinner.jsx'

const KIND = {
  primary: 'bg-ink text-surface hover:bg-ink-2',
  accent: 'bg-accent text-on-accent hover:brightness-95',
  secondary: 'border border-divider bg-surface text-ink hover:bg-hover',
  ghost: 'text-ink-2 hover:bg-hover',
  danger: 'bg-danger text-surface hover:brightness-95',
}

export const Button = forwardRef(function Button(
  { kind = 'secondary', busy = false, disabled, className = '', children, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || busy}
      className={`inline-flex h-8 items-center justify-center gap-2 rounded-control px-3 text-ui font-medium whitespace-nowrap transition-colors disabled:cursor-default disabled:opacity-50 ${KIND[kind] ?? KIND.secondary} ${className}`}
      {...rest}
    >
      {busy && <Spinner />}
      {children}
    </button>
  )
})

// A square button with only an icon; `label` names it for everyone.
export const IconButton = forwardRef(function IconButton({ label, icon: Icon, size = 16, className = '', ...rest }, ref) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      className={`inline-flex size-7 shrink-0 items-center justify-center rounded-control text-muted hover:bg-hover hover:text-ink disabled:opacity-50 ${className}`}
      {...rest}
    >
      <Icon size={size} aria-hidden="true" />
    </button>
  )
})
