import { useSingleFlight } from '../../lib/singleFlight.js'
import { useState } from 'react'
import { plural } from '../../format/index.js'
import { useResource } from '../../lib/resource.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { segment } from '../../lib/urls.js'
import { afterSent, useWrites } from '../../lib/writes.js'
import { Button } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { SearchBox, inputClass } from '../../ui/controls.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'

// Beyond this many facts a search box helps.
const SEARCH_FROM = 7

// The answer replaces the fact with its id, or comes last (shown first) when it is new.
const merge = (list = [], fact) => (list.some((f) => f.id === fact.id) ? list.map((f) => (f.id === fact.id ? fact : f)) : [...list, fact])

export function Facts() {
  const { data, error, loading, refresh, mutate } = useResource('/api/memory')
  const [text, setText] = useState('')
  const [adding, setAdding] = useState(false)
  const [query, setQuery] = useState('')
  const write = useWrites()
  const facts = [...(data ?? [])].reverse()

  const add = useSingleFlight(async (e) => {
    e.preventDefault()
    const typed = text
    const t = typed.trim()
    if (!t || adding) return
    setAdding(true)
    try {
      const fact = await write({ path: '/api/memory', body: { text: t } })
      if (fact) mutate((list) => merge(list, fact))
      else refresh()
      setText((now) => afterSent(now, typed))
      toast('Qev will remember that', { tone: 'ok' })
    } catch (err) {
      errorToast(err, "Couldn't save")
    }
    setAdding(false)
  })

  const q = query.trim().toLowerCase()
  const shown = facts.length >= SEARCH_FROM && q ? facts.filter((f) => f.text.toLowerCase().includes(q)) : facts

  let body
  if (error) body = <LoadError what="memory" error={error} onRetry={refresh} />
  else if (loading && !data) body = <Skeleton lines={3} label="Loading memory" />
  else if (!facts.length) {
    body = <EmptyState title="A blank page, for now." text="Say “Hey Qev, remember that…”, or add something above." />
  } else {
    body = (
      <section aria-label="Facts" className="flex flex-col gap-2">
        <div className="flex items-center justify-between gap-3">
          <h2 className="text-meta font-semibold uppercase tracking-wide text-faint">{plural(facts.length, 'fact')}</h2>
          {facts.length >= SEARCH_FROM && <SearchBox value={query} onChange={setQuery} placeholder="Search facts" className="w-56" />}
        </div>
        {shown.length ? (
          <ul className="divide-y divide-hairline rounded-card border border-hairline">
            {shown.map((f) => (
              <FactRow key={f.id} fact={f} mutate={mutate} write={write} />
            ))}
          </ul>
        ) : (
          <p className="py-6 text-center text-ui text-muted">No facts match “{query.trim()}”.</p>
        )}
      </section>
    )
  }

  return (
    <>
      <form onSubmit={add} className="mb-6 flex items-center gap-2">
        <input
          aria-label="Something Qev should remember"
          placeholder="I take my coffee black"
          value={text}
          onChange={(e) => setText(e.target.value)}
          className={inputClass}
        />
        <Button type="submit" kind="primary" busy={adding} disabled={!text.trim()}>
          Remember
        </Button>
      </form>
      {body}
    </>
  )
}

function FactRow({ fact, mutate, write }) {
  const [editing, setEditing] = useState(null) // the draft while editing
  const [busy, setBusy] = useState(false)
  const path = `/api/memory/${segment(String(fact.id))}`

  const saveEdit = async () => {
    const t = editing.trim()
    if (!t || busy) return
    setBusy(true)
    try {
      const answer = await write({ method: 'PUT', path, body: { text: t } })
      mutate((list) => merge(list, answer ?? { ...fact, text: t }))
      setEditing(null)
      toast('Saved', { tone: 'ok' })
    } catch (err) {
      errorToast(err, "Couldn't save")
    }
    setBusy(false)
  }

  const forget = async () => {
    setBusy(true)
    try {
      await write({ method: 'DELETE', path })
      mutate((list) => list?.filter((f) => f.id !== fact.id))
      toast('Forgotten', { tone: 'ok' })
    } catch (err) {
      errorToast(err, "Couldn't forget")
      setBusy(false)
    }
  }

  return (
    <li className="flex items-start gap-3 px-4 py-3" data-testid="fact">
      <div className="min-w-0 flex-1">
        {editing === null ? (
          <p className="text-body break-words">{fact.text}</p>
        ) : (
          <input
            aria-label="Edit fact"
            autoFocus
            value={editing}
            disabled={busy}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault()
                saveEdit()
              } else if (e.key === 'Escape') {
                e.preventDefault()
                setEditing(null)
              }
            }}
            className={inputClass}
          />
        )}
        {fact.created && <p className="text-meta text-muted">{fact.created}</p>}
      </div>
      {editing === null && (
        <div className="flex shrink-0 gap-1">
          <Button kind="ghost" disabled={busy} onClick={() => setEditing(fact.text)}>
            Edit
          </Button>
          <Button kind="ghost" disabled={busy} onClick={forget}>
            Forget
          </Button>
        </div>
      )}
    </li>
  )
}
