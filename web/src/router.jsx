import { lazy } from 'react'
import { createHashRouter, Navigate } from 'react-router'
import { Shell } from './shell/Shell.jsx'
import { ViewError } from './shell/ViewError.jsx'
import { REDIRECT } from './shell/paths.js'
import { ThisComputer } from './routes/ThisComputer.jsx'

// Each view is its own chunk, fetched the first time its route shows.
const Home = lazy(() => import('./views/HomeView.jsx'))
const Chat = lazy(() => import('./views/ChatView.jsx'))
const Voice = lazy(() => import('./views/VoiceView.jsx'))
const Computers = lazy(() => import('./views/ComputersView.jsx'))
const Automations = lazy(() => import('./views/AutomationsView.jsx'))
const Code = lazy(() => import('./views/CodeView.jsx'))
const Notes = lazy(() => import('./views/NotesView.jsx'))
const Settings = lazy(() => import('./views/SettingsView.jsx'))

// Old and short addresses; every redirect replaces the history entry. Routes that only
// redirect are marked, so that no "Back" place is ever one of them.
export const REDIRECTS = {
  '/chat': '/chat/new',
  '/settings': '/settings/general',
  '/tasks': '/automations?tab=tasks',
  '/schedule': '/automations?tab=scheduled',
  '/routines': '/automations?tab=routines',
  '/memory': '/settings/memory',
  '/people': '/settings/people',
  '/usage': '/settings/usage',
  '/activity': '/settings/activity',
  '/home': '/settings/connections',
  '/apps': '/settings/connections',
}

// A view that fails stays inside its frame; the shell around it keeps working.
export const routes = [
  {
    element: <Shell />,
    errorElement: <ViewError />,
    children: [
      {
        errorElement: <ViewError />,
        children: [
          { path: '/', element: <Home /> },
          { path: '/chat/:id', element: <Chat /> },
          { path: '/voice', element: <Voice /> },
          { path: '/computers', element: <Computers /> },
          { path: '/computers/:id', element: <Computers /> },
          { path: '/this-computer', element: <ThisComputer />, handle: REDIRECT },
          { path: '/automations', element: <Automations /> },
          { path: '/code', element: <Code /> },
          { path: '/notes', element: <Notes /> },
          { path: '/notes/*', element: <Notes /> },
          { path: '/settings/:section', element: <Settings /> },
          ...Object.entries(REDIRECTS).map(([path, to]) => ({ path, element: <Navigate to={to} replace />, handle: REDIRECT })),
          { path: '*', element: <Navigate to="/" replace />, handle: REDIRECT },
        ],
      },
    ],
  },
]

export function createAppRouter() {
  return createHashRouter(routes)
}
