import { createHashRouter, Navigate } from 'react-router'
import FirstView from './FirstView.jsx'
import ChatView from './ChatView.jsx'

// Hash routes: the page is always index.html, whatever host serves it.
export const routes = [
  { path: '/', element: <FirstView /> },
  { path: '/chat/:chatId', element: <FirstView><ChatView /></FirstView> },
  { path: '*', element: <Navigate to="/" replace /> },
]

export function createAppRouter() {
  return createHashRouter(routes)
}
