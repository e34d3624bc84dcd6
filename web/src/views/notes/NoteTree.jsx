import { Link } from 'react-router'
import { ChevronRight, FileText, Folder, FolderOpen } from 'lucide-react'
import { notesAddress } from './notePaths.js'

// The vault's folders and notes; folders open and shut in place.
export function NoteTree({ nodes, open, onToggle, current, depth = 0 }) {
  return (
    <ul role={depth === 0 ? 'tree' : 'group'} aria-label={depth === 0 ? 'Files' : undefined} className="flex flex-col">
      {nodes.map((n) =>
        n.kind === 'folder' ? (
          <li key={n.path} role="treeitem" aria-expanded={open.has(n.path)}>
            <button
              type="button"
              onClick={() => onToggle(n.path)}
              style={{ paddingLeft: 6 + depth * 14 }}
              className="flex w-full items-center gap-1.5 rounded-control py-1 pr-2 text-left text-ui text-ink-2 hover:bg-hover"
            >
              <ChevronRight size={13} aria-hidden="true" className={`shrink-0 transition-transform ${open.has(n.path) ? 'rotate-90' : ''}`} />
              {open.has(n.path) ? <FolderOpen size={14} aria-hidden="true" /> : <Folder size={14} aria-hidden="true" />}
              <span className="truncate">{n.name}</span>
            </button>
            {open.has(n.path) &&
              (n.children.length ? (
                <NoteTree nodes={n.children} open={open} onToggle={onToggle} current={current} depth={depth + 1} />
              ) : (
                <p style={{ paddingLeft: 24 + (depth + 1) * 14 }} className="py-1 text-meta text-faint">
                  Empty
                </p>
              ))}
          </li>
        ) : (
          <li key={n.path} role="treeitem" aria-selected={n.path === current}>
            <Link
              to={notesAddress(n.path)}
              aria-current={n.path === current ? 'page' : undefined}
              style={{ paddingLeft: 24 + depth * 14 }}
              className={`flex items-center gap-1.5 rounded-control py-1 pr-2 text-ui ${n.path === current ? 'bg-sunken font-medium text-ink' : 'text-ink-2 hover:bg-hover'}`}
            >
              <FileText size={13} aria-hidden="true" className="shrink-0 text-faint" />
              <span className="truncate">{n.name}</span>
            </Link>
          </li>
        ),
      )}
    </ul>
  )
}
