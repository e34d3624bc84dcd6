import { Navigate, useParams } from 'react-router'
import { isDesktop } from '../app/host.js'
import { sectionsFor } from '../nav/places.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function SettingsView() {
  const { section } = useParams()
  const found = sectionsFor(isDesktop()).find((s) => s.id === section)
  if (!found) return <Navigate to="/settings/general" replace />
  const width = section === 'usage' || section === 'activity' ? 'reading' : 'settings'
  return <ViewFrame title={found.label} width={width} />
}
