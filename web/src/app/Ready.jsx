import { useState } from 'react'
import { RouterProvider } from 'react-router'
import { StatusProvider } from '../data/StatusProvider.jsx'
import { ListsProvider } from '../data/ListsProvider.jsx'
import { createAppRouter } from '../router.jsx'

// Everything that exists only while the brain is reachable and the code accepted.
export function Ready({ status }) {
  const [router] = useState(createAppRouter)
  return (
    <StatusProvider initial={status}>
      <ListsProvider>
        <RouterProvider router={router} />
      </ListsProvider>
    </StatusProvider>
  )
}
