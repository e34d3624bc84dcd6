import { isMissing, errorMessage } from '../lib/errors.js'
import { Button } from './Button.jsx'

export function EmptyState({ icon: Icon, title, text, action }) {
  return (
    <div className="flex flex-col items-center gap-2 px-6 py-12 text-center">
      {Icon && <Icon size={22} className="text-faint" aria-hidden="true" />}
      {title && <p className="text-title font-semibold text-ink">{title}</p>}
      {text && <p className="max-w-sm text-ui text-muted">{text}</p>}
      {action && <div className="mt-2">{action}</div>}
    </div>
  )
}

// A failed load of <what>: the message and "Try again", or the notice for an old brain.
export function LoadError({ what, error, onRetry }) {
  if (isMissing(error)) {
    return (
      <EmptyState
        title={`This brain doesn't support ${what} yet`}
        text="Update the Qev brain to the latest version, then reload."
      />
    )
  }
  return (
    <EmptyState
      title={`Couldn't load ${what}`}
      text={errorMessage(error)}
      action={onRetry && <Button onClick={onRetry}>Try again</Button>}
    />
  )
}
