import { useState } from 'react'
import { Link, NavLink, useLocation, useNavigate } from 'react-router'
import { ChevronLeft, PanelLeftClose, PanelLeftOpen, Search, SquarePen, X } from 'lucide-react'
import { openOverlay } from '../lib/uiFlags.js'
import { useLists } from '../data/ListsProvider.jsx'
import { useStatus } from '../data/StatusProvider.jsx'
import { isDesktop, shortcut } from '../app/host.js'
import { NAV, CODE, sectionsFor } from '../nav/places.js'
import { plural } from '../format/text.js'
import { IconButton } from '../ui/Button.jsx'
import { SearchBox } from '../ui/controls.jsx'
import { Logo } from '../ui/Logo.jsx'
import { StatusDot } from '../ui/Pill.jsx'
import { BrainFooter } from './BrainFooter.jsx'
import { hasOverlay } from './overlays.js'
import { ChatList } from './ChatList.jsx'
import { CodeList } from './CodeList.jsx'
import { agentBackPlace, isUnder, settingsBackPlace } from './paths.js'
import { activeSchedules, onlineCount, voiceMeta } from './navMeta.js'

const openPalette = () => openOverlay('palette')

function ModeSwitch() {
  const { pathname } = useLocation()
  const navigate = useNavigate()
  const { codeActive } = useLists()
  const code = isUnder(pathname, '/code')
  const tab = (active) => `rounded-[5px] px-2.5 py-0.5 text-ui ${active ? 'bg-surface font-medium text-ink shadow-sm' : 'text-muted hover:text-ink'}`
  return (
    <div role="tablist" aria-label="Mode" className="flex rounded-control bg-sunken p-0.5">
      <button type="button" role="tab" aria-selected={!code} className={tab(!code)} onClick={() => code && navigate(agentBackPlace())}>
        Agent
      </button>
      <button type="button" role="tab" aria-selected={code} data-tour="code" className={`relative ${tab(code)}`} onClick={() => navigate('/code')}>
        Code
        {codeActive > 0 && (
          <span
            role="img"
            aria-label={`${plural(codeActive, 'coding job')} going`}
            title={`${plural(codeActive, 'coding job')} going`}
            className="absolute top-0.5 right-0.5 size-2 rounded-full bg-accent"
          />
        )}
      </button>
    </div>
  )
}

function NavItems({ collapsed }) {
  const { needsYou, computers, schedule } = useLists()
  const { devices } = useStatus()
  const voice = voiceMeta(devices)
  const on = onlineCount(computers)
  const up = activeSchedules(schedule)
  const meta = {
    home: needsYou.length > 0 && (
      <span className="rounded-full bg-accent px-1.5 text-caption font-semibold text-on-accent" aria-label={`${needsYou.length} need you`}>
        {needsYou.length}
      </span>
    ),
    voice: (
      <span className="flex items-center gap-1 text-meta text-faint">
        {voice.listening && <StatusDot tone="live" pulse />}
        {voice.text}
      </span>
    ),
    computers: on > 0 && <span className="text-meta text-faint">{on} on</span>,
    automations: up > 0 && <span className="text-meta text-faint">{up} up</span>,
  }
  return (
    <nav aria-label="Main" className="flex flex-col gap-0.5 px-2">
      {NAV.map((item) => (
        <NavLink
          key={item.id}
          to={item.to}
          end={item.to === '/'}
          data-tour={item.id}
          title={collapsed ? item.label : undefined}
          aria-label={collapsed ? item.label : undefined}
          className={({ isActive }) =>
            `flex items-center gap-2.5 rounded-control px-2 py-1.5 text-ui ${isActive ? 'bg-sunken font-medium text-ink' : 'text-ink-2 hover:bg-hover'} ${collapsed ? 'justify-center' : ''}`
          }
        >
          <item.icon size={16} aria-hidden="true" />
          {!collapsed && <span className="flex-1">{item.label}</span>}
          {!collapsed && meta[item.id]}
        </NavLink>
      ))}
    </nav>
  )
}

function AgentBody() {
  const [query, setQuery] = useState('')
  return (
    <>
      <NavItems />
      <div className="mt-3 px-2">
        <SearchBox
          value={query}
          onChange={setQuery}
          placeholder="Search chats"
          hint={
            hasOverlay('palette') && (
              <button type="button" onClick={openPalette} className="shrink-0 rounded border border-hairline px-1 text-caption text-faint hover:text-ink" title="Search everything">
                {shortcut('K')}
              </button>
            )
          }
        />
      </div>
      <div className="mt-3 flex items-center justify-between px-3">
        <h2 className="text-caption font-medium tracking-wide text-faint uppercase">Chats</h2>
        <Link to="/chat/new" aria-label="New chat" title="New chat" className="rounded-control p-1 text-muted hover:bg-hover hover:text-ink">
          <SquarePen size={14} aria-hidden="true" />
        </Link>
      </div>
      <div className="mt-1 min-h-0 flex-1 overflow-y-auto px-1 pb-2">
        <ChatList query={query} />
      </div>
    </>
  )
}

function SettingsBody({ onClose }) {
  const navigate = useNavigate()
  return (
    <>
      <div className="settings-head drag-region flex h-12 shrink-0 items-center justify-between pr-2">
        <button type="button" onClick={() => navigate(settingsBackPlace())} className="flex items-center gap-1 rounded-control px-2 py-1 text-ui text-ink-2 hover:bg-hover">
          <ChevronLeft size={15} aria-hidden="true" />
          Back
        </button>
        {onClose && <IconButton label="Close navigation" icon={X} onClick={onClose} />}
      </div>
      <nav aria-label="Settings" className="flex flex-col gap-0.5 overflow-y-auto px-2 pb-2">
        {sectionsFor(isDesktop()).map((s) => (
          <NavLink
            key={s.id}
            to={`/settings/${s.id}`}
            className={({ isActive }) => `rounded-control px-2 py-1.5 text-ui ${isActive ? 'bg-sunken font-medium text-ink' : 'text-ink-2 hover:bg-hover'}`}
          >
            {s.label}
          </NavLink>
        ))}
      </nav>
    </>
  )
}

// The left rail: agent, code or settings mode; `inDrawer` on narrow screens.
export function Sidebar({ collapsed = false, inDrawer = false, onToggle, onClose }) {
  const { pathname } = useLocation()
  const settings = isUnder(pathname, '/settings')
  const code = isUnder(pathname, '/code')
  const width = inDrawer ? 'w-[min(300px,86vw)]' : settings ? 'w-[236px]' : collapsed ? 'w-14' : 'w-[264px]'

  if (collapsed && !settings && !inDrawer) {
    return (
      <aside aria-label="Sidebar" className={`flex h-full shrink-0 flex-col items-center gap-1 bg-rail py-2 ${width}`}>
        <IconButton label="Expand sidebar" icon={PanelLeftOpen} onClick={onToggle} />
        <Link to="/chat/new" aria-label="New chat" title="New chat" className="flex size-7 items-center justify-center rounded-control text-muted hover:bg-hover hover:text-ink">
          <SquarePen size={16} aria-hidden="true" />
        </Link>
        {hasOverlay('palette') && <IconButton label="Search" icon={Search} onClick={openPalette} />}
        <div className="my-1 h-px w-8 bg-hairline" />
        {code ? <CodeIcon /> : <NavItems collapsed />}
        <div className="flex-1" />
        <BrainFooter collapsed />
      </aside>
    )
  }

  return (
    <aside aria-label="Sidebar" data-drawer={inDrawer || undefined} className={`flex h-full shrink-0 flex-col bg-rail ${width}`}>
      {settings ? (
        <SettingsBody onClose={inDrawer ? onClose : undefined} />
      ) : (
        <>
          <div className={'sidebar-head drag-region flex h-12 shrink-0 items-center gap-2 pr-2'}>
            <Logo size={22} />
            <ModeSwitch />
            <div className="flex-1" />
            {inDrawer ? (
              <IconButton label="Close navigation" icon={X} onClick={onClose} />
            ) : (
              <IconButton label="Collapse sidebar" icon={PanelLeftClose} onClick={onToggle} />
            )}
          </div>
          {code ? <CodeList /> : <AgentBody />}
        </>
      )}
      {settings && <div className="flex-1" />}
      <BrainFooter />
    </aside>
  )
}

function CodeIcon() {
  return (
    <Link to="/code" aria-label={CODE.label} title={CODE.label} className="flex size-7 items-center justify-center rounded-control bg-sunken text-ink">
      <CODE.icon size={16} aria-hidden="true" />
    </Link>
  )
}
