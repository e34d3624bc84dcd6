import { Suspense, useEffect } from 'react'
import { Outlet, useLocation, useMatches } from 'react-router'
import { onSaveFailed } from '../lib/download.js'
import { toast } from '../lib/toasts.js'
import { setUiFlags, useUiFlags } from '../lib/uiFlags.js'
import { KEYS, usePersisted, writeBack } from '../data/storage.js'
import { isMacPlatform, isDesktop } from '../app/host.js'
import { ConfirmHost } from '../ui/confirm.jsx'
import { useEscape } from '../ui/layers.js'
import { ViewSkeleton } from '../ui/Skeleton.jsx'
import { useNarrow } from '../ui/useNarrow.js'
import { AlarmBanner } from './AlarmBanner.jsx'
import { RenameHost } from './chatActions.jsx'
import { isRedirect, isUnder } from './paths.js'
import { Overlays } from './Overlays.jsx'
import { Sidebar } from './Sidebar.jsx'

export function Shell() {
  const location = useLocation()
  const narrow = useNarrow()
  const drawer = useUiFlags((f) => f.drawer)
  const [collapsed, setCollapsed] = usePersisted(KEYS.sidebarCollapsed, false)
  const settings = isUnder(location.pathname, '/settings')

  const redirect = isRedirect(useMatches())

  // Remember where "Back" returns to (never a place that only redirects, or "Back" would
  // lead straight back in), and close the drawer on every route change.
  useEffect(() => {
    const place = location.pathname + location.search
    if (!redirect) {
      if (!isUnder(location.pathname, '/code')) writeBack(KEYS.agentBack, place)
      if (!isUnder(location.pathname, '/settings')) writeBack(KEYS.settingsBack, place)
    }
    setUiFlags({ drawer: false })
  }, [location.pathname, location.search, redirect])

  useEffect(
    () => onSaveFailed(({ error }) => toast("Couldn't save the file", { tone: 'error', detail: typeof error === 'string' ? error : undefined })),
    [],
  )

  // Escape closes the drawer, unless a dialog or menu over it takes the key.
  useEscape(drawer, () => setUiFlags({ drawer: false }))

  const strip = isDesktop() && isMacPlatform() && collapsed === true && !settings && !narrow
  return (
    <div className="flex h-full flex-col bg-page text-ink">
      <AlarmBanner />
      {strip && <div className="titlebar-strip drag-region shrink-0" />}
      <div className="flex min-h-0 flex-1">
        {!narrow && <Sidebar collapsed={collapsed === true} onToggle={() => setCollapsed((v) => !v)} />}
        <main className="min-w-0 flex-1 bg-page">
          <Suspense fallback={<ViewSkeleton />}>
            <Outlet />
          </Suspense>
        </main>
      </div>
      {narrow && drawer && (
        <div className="fixed inset-0 z-40 flex">
          <Sidebar inDrawer onClose={() => setUiFlags({ drawer: false })} />
          <div className="flex-1 bg-ink/35" aria-hidden="true" onClick={() => setUiFlags({ drawer: false })} />
        </div>
      )}
      <ConfirmHost />
      <RenameHost />
      <Overlays />
    </div>
  )
}
