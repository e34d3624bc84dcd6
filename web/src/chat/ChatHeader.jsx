import { useState } from 'react'
import { MoreHorizontal, Pin } from 'lucide-react'
import { Menu } from '../ui/Menu.jsx'
import { TITLE_MAX, useChatActions } from '../shell/chatActions.jsx'

// The chat's title, editable in place: Enter or leaving saves a changed, non-empty title;
// Escape puts the old one back.
export function ChatTitle({ chat, onRename }) {
  const [editing, setEditing] = useState(false)
  const [draft, setDraft] = useState('')
  if (!chat) return 'New chat'
  const title = chat.title || 'Untitled chat'
  if (editing) {
    const save = () => {
      setEditing(false)
      const next = draft.trim()
      if (next && next !== chat.title) onRename(next)
    }
    return (
      <input
        autoFocus
        aria-label="Chat title"
        maxLength={TITLE_MAX}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={save}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault()
            save()
          } else if (e.key === 'Escape') {
            e.preventDefault()
            e.stopPropagation()
            setEditing(false)
          }
        }}
        className="h-8 w-full rounded-control border border-prominent bg-surface px-2 text-title font-semibold outline-none"
      />
    )
  }
  return (
    <button
      type="button"
      title="Rename"
      onClick={() => {
        setDraft(chat.title ?? '')
        setEditing(true)
      }}
      className="flex max-w-full items-center gap-1.5 truncate rounded-control px-1 text-left hover:bg-hover"
    >
      <span className="truncate">{title}</span>
      {chat.pinned && <Pin size={13} className="shrink-0 text-faint" aria-label="Pinned" />}
    </button>
  )
}

// The chat actions without Rename (the title renames in place).
export function ChatMenu({ chat }) {
  const { menuItems } = useChatActions()
  return (
    <Menu
      label="Chat actions"
      align="end"
      items={menuItems(chat, { withRename: false })}
      trigger={(props) => (
        <button {...props} type="button" aria-label="Chat actions" title="Chat actions" className="inline-flex size-7 items-center justify-center rounded-control text-muted hover:bg-hover hover:text-ink">
          <MoreHorizontal size={16} aria-hidden="true" />
        </button>
      )}
    />
  )
}
