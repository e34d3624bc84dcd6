import { useState } from 'react'
import { Check, ChevronRight, X } from 'lucide-react'
import { Spinner } from '../ui/Spinner.jsx'
import { toolLabel, toolSummary } from './toolRows.js'

function inputText(input) {
  if (input === undefined || input === null) return ''
  if (typeof input === 'object' && !Array.isArray(input) && Object.keys(input).length === 0) return ''
  try {
    return JSON.stringify(input, null, 2)
  } catch {
    return ''
  }
}

// One tool call, folded: its state, readable name and what it was asked.
export function ToolRow({ part }) {
  const [open, setOpen] = useState(false)
  const input = inputText(part.input)
  return (
    <div className="my-1.5 rounded-control border border-hairline bg-surface text-ui" data-testid="tool-row">
      <button type="button" aria-expanded={open} onClick={() => setOpen((v) => !v)} className="flex w-full items-center gap-2 px-2.5 py-1.5 text-left">
        {part.status === 'running' ? (
          <Spinner label="Running" />
        ) : part.status === 'error' ? (
          <X size={13} className="shrink-0 text-danger" aria-label="Failed" />
        ) : (
          <Check size={13} className="shrink-0 text-success" aria-label="Done" />
        )}
        <span className="shrink-0 font-medium text-ink">{toolLabel(part.name)}</span>
        <span className="min-w-0 flex-1 truncate text-muted">{toolSummary(part.input)}</span>
        <ChevronRight size={13} className={`shrink-0 text-faint transition-transform ${open ? 'rotate-90' : ''}`} aria-hidden="true" />
      </button>
      {open && (
        <div className="border-t border-hairline px-2.5 py-2 text-meta">
          <p className="font-medium text-ink-2">Input</p>
          {input ? <pre className="mt-1 overflow-x-auto rounded bg-code p-2 font-mono whitespace-pre-wrap">{input}</pre> : <p className="mt-1 text-muted">No input</p>}
          {part.status === 'running' ? (
            <p className="mt-2 text-muted">Waiting for the result.</p>
          ) : (
            <>
              <p className={`mt-2 font-medium ${part.status === 'error' ? 'text-danger' : 'text-ink-2'}`}>{part.status === 'error' ? 'Error' : 'Result'}</p>
              <pre className="mt-1 overflow-x-auto rounded bg-code p-2 font-mono whitespace-pre-wrap">{part.preview}</pre>
            </>
          )}
        </div>
      )}
    </div>
  )
}
