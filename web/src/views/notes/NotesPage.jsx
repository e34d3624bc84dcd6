import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { Link, useLocation, useNavigate, useSearchParams } from 'react-router'
import { CalendarDays, MoreHorizontal } from 'lucide-react'
import { commandGlyph } from '../../app/host.js'
import { api } from '../../lib/request.js'
import { useResource } from '../../lib/resource.js'
import { usePoller } from '../../lib/timing.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { noteKey, useWrites, write } from '../../lib/writes.js'
import { relative } from '../../format/time.js'
import { Markdown } from '../../markdown/Markdown.jsx'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { Button, IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Menu } from '../../ui/Menu.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { useNarrow } from '../../ui/useNarrow.js'
import { MoveDialog, NewNoteDialog } from './NoteDialogs.jsx'
import { NoteRail } from './NoteRail.jsx'
import { NoteSearch } from './NoteSearch.jsx'
import { HOME, baseName, dailyNoteText, folderOf, foldersOn, frontMatter, notesAddress, pathFromAddress, withoutSuffix } from './notePaths.js'
import { useNoteEditor } from './useNoteEditor.js'

const INDEX_EVERY_MS = 30000
const TODAY = '/notes/today'
const SAVE_LABEL = { saving: 'Saving', dirty: 'Edited', error: 'Not saved', saved: 'Saved' }

// The brain's note (the client library has read its fields); without a path or name of its
// own it takes those of the address.
function asNote(n, target) {
  const path = n.path || target
  return { ...n, path, name: n.name || withoutSuffix(baseName(path)) }
}

const getNote = (path) => api('/api/notes/file', { query: { path } })

// On a narrow screen the folders give way to the note's name (the tree under the note shows them).
function Crumbs({ path }) {
  const parts = path ? withoutSuffix(path).split('/') : []
  return (
    <span className="flex min-w-0 items-center gap-1">
      <Link to="/notes" className="shrink-0 font-normal text-muted hover:underline">
        Notes
      </Link>
      {parts.map((p, i) =>
        i === parts.length - 1 ? (
          <Fragment key={i}>
            <span className="text-faint">/</span>
            <em className="truncate not-italic text-ink">{p}</em>
          </Fragment>
        ) : (
          <span key={i} className="hidden min-w-0 items-center gap-1 wide:flex">
            <span className="text-faint">/</span>
            <span className="truncate font-normal text-muted">{p}</span>
          </span>
        ),
      )}
    </span>
  )
}

export default function NotesPage() {
  const location = useLocation()
  const navigate = useNavigate()
  const [params, setParams] = useSearchParams()
  const narrow = useNarrow()
  const index = useResource('/api/notes')
  usePoller(index.refresh, INDEX_EVERY_MS)

  const pathname = location.pathname.replace(/\/+$/, '') || '/notes'
  const isToday = pathname === TODAY
  const today = typeof index.data?.today === 'string' && index.data.today ? index.data.today : null
  const target = isToday ? today : pathname === '/notes' ? HOME : pathFromAddress(pathname)

  const [note, setNote] = useState(null)
  const [noteError, setNoteError] = useState(null)
  const [missing, setMissing] = useState(null)
  const [open, setOpen] = useState(() => new Set())
  const [dialog, setDialog] = useState(null) // {kind: 'new', preset} | {kind: 'move'}
  const seq = useRef(0)

  const onSaved = useCallback((path, content) => setNote((n) => (n && n.path === path ? { ...n, content } : n)), [])
  const editor = useNoteEditor(note, onSaved)
  const owned = useWrites()

  const load = useCallback(async () => {
    if (!target) return
    const n = ++seq.current
    const current = () => n === seq.current
    setNoteError(null)
    setMissing(null)
    // Another note's text stays off screen (and out of the editor) while this one loads.
    setNote((shown) => (shown && shown.path === target ? shown : null))
    let data
    try {
      data = await getNote(target)
    } catch (err) {
      if (!current()) return
      if (err?.status !== 404) return setNoteError(err)
      if (!isToday) {
        setNote(null)
        return setMissing(target)
      }
      try {
        await owned({ path: '/api/notes/file', body: { path: target, content: dailyNoteText(new Date()) } })
        // The tree was read before the note existed.
        index.refresh()
        data = await getNote(target)
      } catch (again) {
        if (current()) setNoteError(again)
        return
      }
    }
    if (!current()) return
    const loaded = asNote(data, target)
    setNote(loaded)
    setOpen((o) => new Set([...o, ...foldersOn(loaded.path)]))
    const written = pathFromAddress(pathname)
    if (isToday || (written && written !== loaded.path && written !== withoutSuffix(loaded.path))) {
      navigate(notesAddress(loaded.path), { replace: true })
    }
  }, [target, pathname])

  const leave = editor.leave
  useEffect(() => {
    leave()
    load()
  }, [load, leave])
  // Whatever is in flight no longer applies once the view closes.
  useEffect(() => () => void (seq.current += 1), [])

  // ?new opens the dialog once, then leaves the address.
  useEffect(() => {
    if (!params.has('new')) return
    setDialog({ kind: 'new', preset: null })
    const next = new URLSearchParams(params)
    next.delete('new')
    setParams(next, { replace: true })
  }, [params])

  const tree = useMemo(() => index.data?.tree, [index.data])
  const folders = useMemo(() => (tree ?? []).filter((e) => e.kind === 'folder').map((e) => e.path), [tree])
  const openNote = (path, replace = false) => navigate(notesAddress(path), { replace })

  const follow = async (name) => {
    try {
      const r = await api('/api/notes/resolve', { query: { name } })
      if (r.path) openNote(r.path)
      else setDialog({ kind: 'new', preset: name })
    } catch (err) {
      errorToast(err)
    }
  }

  const remove = async () => {
    const ok = await confirm({
      title: `Delete “${note.name}”?`,
      body: 'The note is removed from the vault. Links to it stay, pointing at nothing.',
      confirm: 'Delete note',
      danger: true,
    })
    if (!ok) return
    // Behind the note's saves; its draft is dropped, and comes back if the delete fails.
    const path = note.path
    const draft = editor.takeDraft(path)
    const deleting = write({ key: noteKey(path), last: true, method: 'DELETE', path: '/api/notes/file', query: { path } }).catch((err) => {
      editor.giveDraft(path, draft)
      throw err
    })
    try {
      await owned.own(deleting)
    } catch (err) {
      return errorToast(err, "Couldn't delete")
    }
    toast('Note deleted')
    index.refresh()
    navigate('/notes', { replace: true })
  }

  // Behind the note's saves; its draft goes on to the new path (or back, if the move fails).
  const moveNote = (from, to) => {
    const draft = editor.takeDraft(from)
    return write({ key: noteKey(from), last: true, path: '/api/notes/move', body: { from, to } }).then(
      () => editor.giveDraft(to, draft),
      (err) => {
        editor.giveDraft(from, draft)
        throw err
      },
    )
  }

  const menu = [{ label: 'New note', onSelect: () => setDialog({ kind: 'new', preset: null }) }]
  if (note) menu.push({ label: 'Rename or move', onSelect: () => setDialog({ kind: 'move' }) }, '-', { label: 'Delete', danger: true, onSelect: remove })

  // On a narrow screen the search box leaves the header to the note's name and heads the page.
  const search = <NoteSearch onPick={(path) => openNote(path)} autoFocus={params.get('search') === '1'} full={narrow} />
  const actions = (
    <>
      {!narrow && search}
      {narrow ? (
        <IconButton label="Today" title="Today's note" icon={CalendarDays} size={15} onClick={() => navigate(TODAY)} />
      ) : (
        <Button kind="ghost" title="Today's note" aria-label="Today" onClick={() => navigate(TODAY)}>
          <CalendarDays size={15} aria-hidden="true" />
          Today
        </Button>
      )}
      {note && !index.error && !noteError && !missing && (
        <Button onClick={editor.editing ? editor.done : editor.start}>{editor.editing ? 'Done' : 'Edit'}</Button>
      )}
      <Menu label="Note actions" align="end" items={menu} trigger={(props) => <IconButton {...props} label="Note actions" icon={MoreHorizontal} />} />
    </>
  )

  const rail = <NoteRail tree={tree} open={open} setOpen={setOpen} note={note} onFollow={follow} />

  let body
  if (index.error) body = <LoadError what="notes" error={index.error} onRetry={index.refresh} />
  else if (noteError) body = <LoadError what="this note" error={noteError} onRetry={load} />
  else if (missing)
    body = (
      <EmptyState
        title="This note doesn't exist yet."
        text={<span className="font-mono">{missing}</span>}
        action={<Button onClick={() => setDialog({ kind: 'new', preset: withoutSuffix(missing) })}>Create it</Button>}
      />
    )
  else if (note) body = <NoteBody note={note} editor={editor} onFollow={follow} />
  else body = <Skeleton lines={6} label="Loading note" />

  return (
    <ViewFrame title={<Crumbs path={note?.path} />} width="reading" actions={actions} rail={rail} railWidth={280}>
      {narrow && <div className="mb-4">{search}</div>}
      {body}
      {narrow && !index.error && <div className="mt-8 border-t border-hairline pt-4">{rail}</div>}
      {dialog?.kind === 'new' && (
        <NewNoteDialog
          preset={dialog.preset}
          currentFolder={note ? folderOf(note.path) : ''}
          folders={folders}
          onClose={() => setDialog(null)}
          onCreated={(path) => {
            setDialog(null)
            index.refresh()
            openNote(path)
          }}
        />
      )}
      {dialog?.kind === 'move' && note && (
        <MoveDialog
          path={note.path}
          move={moveNote}
          onClose={() => setDialog(null)}
          onMoved={(to) => {
            setDialog(null)
            index.refresh()
            openNote(to, true)
          }}
        />
      )}
    </ViewFrame>
  )
}

function NoteBody({ note, editor, onFollow }) {
  const source = editor.editing ? editor.text : editor.shown(note)
  const { pairs, body } = frontMatter(source)
  return (
    <article className="flex flex-col gap-4">
      {pairs.length > 0 && (
        <ul aria-label="Properties" className="flex flex-wrap gap-1.5">
          {pairs.map(([k, v], i) => (
            <li key={i} className="rounded-full bg-sunken px-2 py-0.5 text-meta">
              <span className="text-muted">{k}</span> {v}
            </li>
          ))}
        </ul>
      )}
      {editor.editing ? (
        <div className="flex flex-col gap-2">
          <textarea
            aria-label="Note text"
            autoFocus
            spellCheck
            value={source}
            onChange={(e) => editor.change(e.target.value)}
            className="min-h-[60vh] w-full resize-y rounded-control border border-hairline bg-surface p-3 font-mono text-ui outline-none focus:border-prominent"
          />
          <p className="text-meta text-muted" data-testid="save-status">
            {SAVE_LABEL[editor.saveState]}
            {' · saves as you type · '}
            <kbd className="rounded border border-hairline px-1 font-sans">{commandGlyph()}</kbd>
            <kbd className="rounded border border-hairline px-1 font-sans">S</kbd>
            {' saves now'}
          </p>
        </div>
      ) : (
        <>
          {body.trim() ? <Markdown text={body} onWikiLink={onFollow} /> : <p className="text-muted">An empty page. Press Edit to write.</p>}
          {note.modified != null && <p className="text-meta text-faint">{`Edited ${relative(note.modified)}`}</p>}
        </>
      )}
    </article>
  )
}
