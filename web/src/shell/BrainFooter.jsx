import { useNavigate } from 'react-router'
import { ArrowLeftRight, ChevronsUpDown, Keyboard, LogOut, Settings } from 'lucide-react'
import { connection, signOut } from '../lib/connection.js'
import { setUiFlags } from '../lib/uiFlags.js'
import { isDesktop, shortcut } from '../app/host.js'
import { Menu } from '../ui/Menu.jsx'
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

export function BrainFooter({ collapsed }) {
  const navigate = useNavigate()
  const desktop = isDesktop()
  const items = [
    ...(desktop ? [{ label: 'Switch brain', icon: ArrowLeftRight, onSelect: () => navigate('/settings/desktop') }] : []),
    { label: 'Settings', icon: Settings, hint: shortcut(','), onSelect: () => navigate('/settings') },
    { label: 'Keyboard shortcuts', icon: Keyboard, hint: '?', onSelect: () => setUiFlags({ shortcuts: true }) },
    ...(desktop ? [] : ['-', { label: 'Sign out', icon: LogOut, onSelect: () => signOut() }]),
  ]
  return (
    <div data-tour="brain" className="border-t border-hairline p-2">
      <Menu
        label="Brain"
        items={items}
        trigger={(props) => (
          <button {...props} type="button" aria-label="Brain menu" className="flex w-full items-center gap-2 rounded-control px-2 py-1.5 text-left hover:bg-hover">
            <span className={`min-w-0 flex-1 truncate text-ui font-medium ${collapsed ? 'sr-only' : ''}`}>{brainName()}</span>
            {!collapsed && <ChevronsUpDown size={13} className="text-faint" aria-hidden="true" />}
          </button>
        )}
      />
      <div className={`px-2 pt-0.5 ${collapsed ? 'px-0' : ''}`}>
        <Presence />
      </div>
    </div>
  )
}
