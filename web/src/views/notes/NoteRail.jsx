import { useMemo } from 'react'
import { Link } from 'react-router'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { NoteTree } from './NoteTree.jsx'
import { buildTree, notesAddress } from './notePaths.js'

function Section({ title, children }) {
  return (
    <section aria-label={title} className="flex flex-col gap-2 px-3 py-4">
      <h2 className="px-1 text-meta font-semibold uppercase tracking-wide text-faint">{title}</h2>
      {children}
    </section>
  )
}

// Files, and for the note shown its links in and out.
export function NoteRail({ tree, open, setOpen, note, onFollow }) {
  const nodes = useMemo(() => (tree ? buildTree(tree) : null), [tree])
  const toggle = (path) =>
    setOpen((o) => {
      const next = new Set(o)
      if (!next.delete(path)) next.add(path)
      return next
    })
  return (
    <div className="flex flex-col">
      <Section title="Files">
        {nodes ? <NoteTree nodes={nodes} open={open} onToggle={toggle} current={note?.path} /> : <Skeleton lines={3} label="Loading files" />}
      </Section>
      {note && (
        <>
          <Section title="Linked here">
            {note.backlinks.length ? (
              <ul className="flex flex-col gap-2">
                {note.backlinks.map((b) => (
                  <li key={b.path}>
                    <Link to={notesAddress(b.path)} className="block rounded-control px-1 py-0.5 hover:bg-hover">
                      <span className="text-ui font-medium">{b.name || b.path}</span>
                      {b.snippet && <span className="line-clamp-2 text-meta text-muted">{b.snippet}</span>}
                    </Link>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="px-1 text-meta text-muted">No notes link here yet.</p>
            )}
          </Section>
          <Section title="Links out">
            {note.links.length ? (
              <div className="flex flex-wrap gap-1.5">
                {note.links.map((name) => (
                  <button key={name} type="button" onClick={() => onFollow(name)} className="rounded-full border border-hairline px-2 py-0.5 text-meta hover:bg-hover">
                    {name}
                  </button>
                ))}
              </div>
            ) : (
              <p className="px-1 text-meta text-muted">This note links to nothing.</p>
            )}
          </Section>
        </>
      )}
    </div>
  )
}
