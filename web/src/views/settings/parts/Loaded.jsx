import { LoadError } from '../../../ui/EmptyState.jsx'
import { Skeleton } from '../../../ui/Skeleton.jsx'

// A loaded resource's body: a skeleton (or `waiting`) first, the load error with "Try again",
// else the children with the data.
export function Loaded({ resource, what, waiting, children }) {
  const { data, error, loading, refresh } = resource
  if (data === undefined && error) return <LoadError what={what} error={error} onRetry={refresh} />
  if (data === undefined) return waiting ?? (loading ? <Skeleton lines={3} label={`Loading ${what}`} /> : null)
  return children(data)
}

// One row of a settings list.
export function Row({ children, className = '', ...rest }) {
  return (
    <li className={`flex flex-col gap-1 border-b border-hairline py-3 last:border-b-0 ${className}`} {...rest}>
      {children}
    </li>
  )
}
