import { useNavigate } from 'react-router'
import { ArrowLeftRight, Brain, ChevronsUpDown, Keyboard, LogOut, Settings } from 'lucide-react'
import { connection, signOut } from '../lib/connection.js'
import { openOverlay } from '../lib/uiFlags.js'
import { isDesktop, shortcut } from '../app/host.js'
import { Menu } from '../ui/Menu.jsx'
import { hasOverlay } from './overlays.js'
import { Presence } from './Presence.jsx'

function brainName() {
  const { profile, base } = connection()
  if (profile && typeof profile.name === 'string' && profile.name) return profile.name
  try {
    return base ? new URL(base).host : window.location.host
  } catch {
    return window.location.host
  }
}

// The brain's name with its menu, and the link's state; in the collapsed rail both are icons.
export function BrainFooter({ collapsed }) {
  const navigate = useNavigate()
  const desktop = isDesktop()
  const name = brainName()
  const items = [
    ...(desktop ? [{ label: 'Switch brain', icon: ArrowLeftRight, onSelect: () => navigate('/settings/desktop') }] : []),
    { label: 'Settings', icon: Settings, hint: shortcut(','), onSelect: () => navigate('/settings') },
    ...(hasOverlay('shortcuts')
      ? [{ label: 'Keyboard shortcuts', icon: Keyboard, hint: '?', onSelect: () => openOverlay('shortcuts') }]
      : []),
    ...(desktop ? [] : ['-', { label: 'Sign out', icon: LogOut, onSelect: () => signOut() }]),
  ]
  return (
    <div data-tour="brain" className={`border-t border-hairline ${collapsed ? 'flex w-full flex-col items-center py-2' : 'p-2'}`}>
      <Menu
        label="Brain"
        items={items}
        trigger={(props) =>
          collapsed ? (
            <button {...props} type="button" aria-label="Brain menu" title={name} className="flex size-8 items-center justify-center rounded-control text-muted hover:bg-hover hover:text-ink">
              <Brain size={16} aria-hidden="true" />
            </button>
          ) : (
            <button {...props} type="button" aria-label={`${name}, brain menu`} className="flex w-full items-center gap-2 rounded-control px-2 py-1.5 text-left hover:bg-hover">
              <span className="min-w-0 flex-1 truncate text-ui font-medium">{name}</span>
              <ChevronsUpDown size={13} className="text-faint" aria-hidden="true" />
            </button>
          )
        }
      />
      {collapsed ? (
        <Presence collapsed />
      ) : (
        <div className="px-2 pt-0.5">
          <Presence />
        </div>
      )}
    </div>
  )
}
