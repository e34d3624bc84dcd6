import { useState } from 'react'
import { Trash2 } from 'lucide-react'
import { dateTime } from '../../format/index.js'
import { useDebouncedEvents } from '../../lib/eventHooks.js'
import { useResource } from '../../lib/resource.js'
import { useDebouncedValue } from '../../lib/timing.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { segment } from '../../lib/urls.js'
import { IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { SearchBox } from '../../ui/controls.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'

export function ConversationNotes() {
  const [query, setQuery] = useState('')
  const q = useDebouncedValue(query.trim(), 250)
  const { data, error, loading, refresh, mutate } = useResource('/api/conversations', { q })
  // A device going back to sleep has just finished a conversation, whose note follows.
  useDebouncedEvents(['state'], refresh, 4000)
  const write = useWrites()
  const notes = data ?? []

  const remove = async (note) => {
    const ok = await confirm({
      title: 'Delete this note?',
      body: "Qev won't be able to recall this conversation.",
      confirm: 'Delete',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/conversations/${segment(String(note.id))}` })
      mutate((list) => list?.filter((n) => n.id !== note.id))
      toast('Note deleted', { tone: 'ok' })
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
  }

  let body
  if (error) body = <LoadError what="conversation notes" error={error} onRetry={refresh} />
  else if (loading && !data) body = <Skeleton lines={3} label="Loading conversation notes" />
  else if (!notes.length) {
    body = q ? (
      <EmptyState title="No notes match" text="Try other words." />
    ) : (
      <EmptyState
        title="No conversation notes yet"
        text="After each real conversation, Qev keeps a short note here, so you can ask “what did we decide last week?”"
      />
    )
  } else {
    body = (
      <ul aria-label="Conversation notes" className="divide-y divide-hairline rounded-card border border-hairline">
        {notes.map((n, i) => (
          <li key={n.id != null ? `id:${n.id}` : `at:${i}`} className="flex items-start gap-3 px-4 py-3" data-testid="conversation-note">
            <div className="min-w-0 flex-1">
              <p className="flex items-center gap-2 text-meta text-muted">
                <span title={Number.isFinite(n.at) ? dateTime(n.at) : undefined}>{n.when}</span>
                {n.channel && <Pill>{n.channel}</Pill>}
              </p>
              <p className="mt-1 text-body break-words">{n.summary}</p>
            </div>
            {n.id != null && <IconButton label="Delete note" icon={Trash2} size={14} onClick={() => remove(n)} />}
          </li>
        ))}
      </ul>
    )
  }

  return (
    <>
      <SearchBox value={query} onChange={setQuery} placeholder="Search past conversations" className="mb-4" />
      {body}
    </>
  )
}
