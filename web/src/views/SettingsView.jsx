import { Suspense } from 'react'
import { Navigate, useParams } from 'react-router'
import { isDesktop } from '../app/host.js'
import { sectionsFor } from '../nav/places.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { SECTION_VIEWS } from './settings/sections.js'

export default function SettingsView() {
  const { section } = useParams()
  const found = sectionsFor(isDesktop()).find((s) => s.id === section)
  if (!found) return <Navigate to="/settings/general" replace />
  const width = section === 'usage' || section === 'activity' ? 'reading' : 'settings'
  const Section = Object.hasOwn(SECTION_VIEWS, section) ? SECTION_VIEWS[section] : null
  return (
    <ViewFrame title={found.label} width={width}>
      {Section && (
        <Suspense key={section} fallback={<Skeleton lines={4} label={`Loading ${found.label}`} />}>
          <Section />
        </Suspense>
      )}
    </ViewFrame>
  )
}
