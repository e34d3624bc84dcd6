import { lazy } from 'react'

// The body of each settings section, by id, each its own chunk so that opening one section
// never loads the others. A section without an entry shows its frame only.
export const SECTION_VIEWS = {
  general: lazy(() => import('./GeneralSection.jsx')),
  voice: lazy(() => import('./VoiceSection.jsx')),
  memory: lazy(() => import('./MemorySection.jsx')),
  people: lazy(() => import('./PeopleSection.jsx')),
  skills: lazy(() => import('./SkillsSection.jsx')),
  permissions: lazy(() => import('./PermissionsSection.jsx')),
  connections: lazy(() => import('./ConnectionsSection.jsx')),
  webhooks: lazy(() => import('./WebhooksSection.jsx')),
  desktop: lazy(() => import('./DesktopSection.jsx')),
  usage: lazy(() => import('./UsageSection.jsx')),
  activity: lazy(() => import('./ActivitySection.jsx')),
  about: lazy(() => import('./AboutSection.jsx')),
}
