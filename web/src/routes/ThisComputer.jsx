import { useEffect, useState } from 'react'
import { Navigate } from 'react-router'
import { desktop } from '../app/host.js'
import { useLists } from '../data/ListsProvider.jsx'
import { computerPlace } from '../nav/places.js'
import { ViewSkeleton } from '../ui/Skeleton.jsx'

// This computer's page: its registered record when the brain knows it, else the local one.
export function ThisComputer() {
  const bridge = desktop()
  const { computers, loaded } = useLists()
  const [id, setId] = useState(undefined) // undefined: waiting for the first status

  useEffect(() => {
    if (!bridge) return undefined
    let live = true
    const take = (s) => {
      if (!live) return
      setId((prev) => (prev !== undefined ? prev : typeof s?.computerId === 'string' ? s.computerId : null))
    }
    const off = bridge.computer?.onStatus?.(take)
    Promise.resolve()
      .then(() => bridge.computer.status())
      .then((s) => s && take(s), () => {})
    return () => {
      live = false
      if (typeof off === 'function') off()
    }
  }, [bridge])

  if (!bridge) return <Navigate to="/computers" replace />
  if (id === undefined || !loaded.computers) return <ViewSkeleton />
  const known = id && computers.some((c) => c.id === id)
  return <Navigate to={known ? computerPlace(id) : '/computers/this'} replace />
}
