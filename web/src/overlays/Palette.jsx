import { useEffect, useMemo, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import {
  AlarmClock, Calendar, FilePlus, Keyboard, ListTodo, LogOut, Megaphone, MessageSquare, Mic,
  MonitorPlay, NotebookText, OctagonX, Search, Settings, SquarePen, Sparkles, Wrench,
} from 'lucide-react'
import { isDesktop } from '../app/host.js'
import { useLists } from '../data/ListsProvider.jsx'
import { dayLabel } from '../format/time.js'
import { desktop, signOut } from '../lib/connection.js'
import { api } from '../lib/request.js'
import { useDebouncedValue } from '../lib/timing.js'
import { errorToast } from '../lib/toasts.js'
import { openOverlay } from '../lib/uiFlags.js'
import { useLayer } from '../ui/layers.js'
import { chatCommands, paletteCommands, paletteQuery, rankPalette } from './palette.js'
import { startTour } from './tourSteps.js'

const ICONS = {
  'new-chat': SquarePen, reminder: AlarmClock, task: ListTodo, 'computer-task': MonitorPlay, 'code-work': Wrench,
  today: Calendar, 'note-search': Search, 'note-new': FilePlus, announce: Megaphone, listen: Mic, stop: OctagonX,
  keys: Keyboard, tour: Sparkles, signout: LogOut, settings: Settings,
}

async function toggleListening() {
  try {
    const voice = desktop().voice
    const status = await voice.status()
    await voice.setEnabled(!status?.enabled)
  } catch (err) {
    errorToast(err, "Couldn't change listening")
  }
}

const RUN = {
  announce: () => openOverlay('announce'),
  keys: () => openOverlay('shortcuts'),
  tour: startTour,
  signout: signOut,
  listen: toggleListening,
  stop: () => Promise.resolve(desktop().computer.stopAll()).catch((err) => errorToast(err, "Couldn't stop everything")),
}

// The chats the search finds while the palette is open; none when it fails.
function useChatSearch(query) {
  const [chats, setChats] = useState([])
  useEffect(() => {
    const ctl = new AbortController()
    api('/api/chats', { query: { q: query }, signal: ctl.signal }).then(
      (list) => setChats(Array.isArray(list) ? list : []),
      () => !ctl.signal.aborted && setChats([]),
    )
    return () => ctl.abort()
  }, [query])
  return chats
}

// Search pages, actions and chats; Enter or a click runs the chosen one.
export default function Palette({ onClose }) {
  const navigate = useNavigate()
  const { computers } = useLists()
  const [text, setText] = useState('')
  const [at, setAt] = useState(0)
  const panel = useRef(null)
  const list = useRef(null)
  useLayer({ node: panel, onClose, modal: true })

  const query = paletteQuery(text)
  const chats = useChatSearch(useDebouncedValue(query, 180))
  const groups = useMemo(() => {
    const bridge = desktop()
    const commands = paletteCommands({ desktop: isDesktop(), voice: !!bridge?.voice, computers, icons: ICONS })
    return rankPalette([...commands, ...chatCommands(chats, query, dayLabel, MessageSquare)], query)
  }, [computers, chats, query])
  const rows = groups.flatMap((g) => g.items)
  const chosen = Math.min(at, rows.length - 1)

  useEffect(() => setAt(0), [query])
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' })
  }, [chosen])

  const run = (cmd) => {
    if (!cmd) return
    onClose()
    if (cmd.to) navigate(cmd.to)
    else RUN[cmd.run]?.()
  }

  const onKey = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault()
      setAt(Math.max(0, Math.min(rows.length - 1, chosen + (e.key === 'ArrowDown' ? 1 : -1))))
    } else if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault()
      run(rows[chosen])
    }
  }

  let n = -1
  return (
    <div className="fixed inset-0 z-50 flex items-start justify-center bg-ink/35 px-3 pt-[12vh]" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={panel} role="dialog" aria-modal="true" aria-label="Command palette" className="flex max-h-[70vh] w-full max-w-[36rem] flex-col overflow-hidden rounded-panel bg-raised shadow-xl">
        <div className="flex items-center gap-2 border-b border-hairline px-4">
          <Search size={16} className="text-faint" aria-hidden="true" />
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKey}
            placeholder="Type a command, a place or a chat"
            aria-label="Type a command, a place or a chat"
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            className="h-12 min-w-0 flex-1 bg-transparent text-body outline-none placeholder:text-faint"
          />
          <kbd className="rounded border border-hairline px-1 font-sans text-caption text-faint">Esc</kbd>
        </div>
        <div ref={list} id="palette-list" role="listbox" aria-label="Commands" className="overflow-y-auto p-2">
          {!rows.length && <p className="px-3 py-6 text-center text-ui text-muted">{`Nothing matches “${text.trim()}”.`}</p>}
          {groups.map((g) => (
            <div key={g.title} role="group" aria-label={g.title} className="mb-1">
              <p className="px-2 pt-2 pb-1 text-caption font-medium tracking-wide text-faint uppercase">{g.title}</p>
              {g.items.map((cmd) => {
                const i = ++n
                const Icon = cmd.icon ?? NotebookText
                return (
                  <div
                    key={cmd.id}
                    role="option"
                    aria-selected={i === chosen}
                    onMouseMove={() => i !== chosen && setAt(i)}
                    onClick={() => run(cmd)}
                    className={`flex cursor-pointer items-center gap-2.5 rounded-control px-2 py-1.5 text-ui ${i === chosen ? 'bg-sunken text-ink' : 'text-ink-2'}`}
                  >
                    <Icon size={15} className="shrink-0 text-muted" aria-hidden="true" />
                    <span className="min-w-0 flex-1 truncate">{cmd.label}</span>
                    {cmd.hint && <span className="shrink-0 text-meta text-faint">{cmd.hint}</span>}
                  </div>
                )
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  )
}
