import { createHashRouter, Navigate } from 'react-router'
import FirstView from './FirstView.jsx'

// Hash routes: the page is always index.html, whatever host serves it.
export const routes = [
  { path: '/', element: <FirstView /> },
  { path: '*', element: <Navigate to="/" replace /> },
]

export function createAppRouter() {
  return createHashRouter(routes)
}
