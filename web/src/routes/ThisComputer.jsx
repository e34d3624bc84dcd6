import { useEffect, useState } from 'react'
import { Navigate } from 'react-router'
import { desktop } from '../app/host.js'
import { useLists } from '../data/ListsProvider.jsx'
import { computerPlace } from '../nav/places.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { LoadError } from '../ui/EmptyState.jsx'
import { ViewSkeleton } from '../ui/Skeleton.jsx'

// This computer's page: its registered record when the brain knows it, else the local one.
// The id comes from the first computer status, asked for or sent; when the ask fails and no
// status has come, the failure shows with "Try again".
export function ThisComputer() {
  const bridge = desktop()
  const { computers, loaded } = useLists()
  const [id, setId] = useState(undefined) // undefined: waiting for the first status
  const [error, setError] = useState(null)
  const [attempt, setAttempt] = useState(0)
  const retry = () => {
    setError(null)
    setAttempt((n) => n + 1)
  }

  useEffect(() => {
    if (!bridge) return undefined
    let live = true
    const take = (s) => {
      if (!live) return
      setError(null)
      setId((prev) => (prev !== undefined ? prev : typeof s?.computerId === 'string' ? s.computerId : null))
    }
    const off = bridge.computer?.onStatus?.(take)
    Promise.resolve()
      .then(() => bridge.computer.status())
      .then(
        (s) => s && take(s),
        (err) => live && setError(err ?? new Error("Couldn't ask the app")),
      )
    return () => {
      live = false
      if (typeof off === 'function') off()
    }
  }, [bridge, attempt])

  if (!bridge) return <Navigate to="/computers" replace />
  if (id === undefined && error) {
    return (
      <ViewFrame title="This computer">
        <LoadError what="this computer" error={error} onRetry={retry} />
      </ViewFrame>
    )
  }
  if (id === undefined || !loaded.computers) return <ViewSkeleton />
  const known = id && computers.some((c) => c.id === id)
  return <Navigate to={known ? computerPlace(id) : '/computers/this'} replace />
}
