import { Link, useLocation } from 'react-router'
import { MoreHorizontal } from 'lucide-react'
import { useLists } from '../data/ListsProvider.jsx'
import { useNow } from '../lib/timing.js'
import { chatPlace } from '../nav/places.js'
import { stripMarkdown } from '../format/text.js'
import { Menu } from '../ui/Menu.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { Spinner } from '../ui/Spinner.jsx'
import { filterChats, groupChats } from './chatGroups.js'
import { useChatActions } from './chatActions.jsx'

export function ChatList({ query }) {
  const { chats, loaded, unread } = useLists()
  const now = useNow(60000)
  const { menuItems } = useChatActions()
  const { pathname } = useLocation()

  if (!loaded.chats) return <Skeleton lines={3} label="Loading chats" />
  const shown = filterChats(chats, query)
  if (!shown.length) {
    return (
      <p className="px-3 py-2 text-meta text-muted">
        {query.trim() ? `No chats match "${query.trim()}".` : 'No chats yet. Ask Qev something to start one.'}
      </p>
    )
  }
  return (
    <div className="flex flex-col gap-3" data-testid="chat-list">
      {groupChats(shown, now).map((g) => (
        <section key={g.label} aria-label={g.label}>
          <h3 className="px-3 pb-1 text-caption font-medium tracking-wide text-faint uppercase">{g.label}</h3>
          <ul>
            {g.chats.map((c) => {
              const to = chatPlace(c.id)
              const open = pathname === to
              const isUnread = unread.includes(c.id) && !open
              const title = c.title || 'Untitled chat'
              return (
                <li key={c.id} className={`group flex items-center rounded-control pr-1 ${open ? 'bg-sunken' : 'hover:bg-hover'}`}>
                  <Link
                    to={to}
                    title={stripMarkdown(c.preview) || title}
                    className="flex min-w-0 flex-1 items-center gap-2 py-1.5 pl-3 text-ui"
                    aria-current={open ? 'page' : undefined}
                  >
                    <span className={`min-w-0 flex-1 truncate ${isUnread ? 'font-semibold text-ink' : 'text-ink-2'}`}>{title}</span>
                    {c.running ? (
                      <Spinner label="Working" />
                    ) : (
                      isUnread && <span role="img" aria-label="New answer" title="New answer" className="size-2 shrink-0 rounded-full bg-accent" />
                    )}
                  </Link>
                  <Menu
                    label="Chat actions"
                    align="end"
                    items={menuItems(c)}
                    trigger={(props) => (
                      <button
                        {...props}
                        type="button"
                        aria-label={`Actions for ${title}`}
                        title="Chat actions"
                        className="rounded-control p-1 text-faint opacity-0 group-hover:opacity-100 hover:text-ink focus:opacity-100 aria-expanded:opacity-100 touch:opacity-100"
                      >
                        <MoreHorizontal size={14} aria-hidden="true" />
                      </button>
                    )}
                  />
                </li>
              )
            })}
          </ul>
        </section>
      ))}
    </div>
  )
}
