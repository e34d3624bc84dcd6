import { useEffect, useRef, useState } from 'react'
import { AlertTriangle, Camera, CheckCircle2, CircleHelp, MessageSquareReply, MousePointerClick, StickyNote } from 'lucide-react'
import { Markdown } from '../../markdown/Markdown.jsx'
import { useImageUrl } from '../../lib/images.js'
import { apiPath } from '../../lib/urls.js'
import { clockSeconds } from '../../format/time.js'
import { Modal } from '../../ui/Modal.jsx'
import { actionText, stepFrame } from './labels.js'

const ICON = {
  note: StickyNote,
  action: MousePointerClick,
  screenshot: Camera,
  question: CircleHelp,
  answer: MessageSquareReply,
  result: CheckCircle2,
  error: AlertTriangle,
}

// A step's screenshot, fetched with the bearer header; the object URL goes with the image.
function Frame({ runId, n, className, alt }) {
  const { url, error } = useImageUrl(apiPath`/api/computer-runs/${runId}/frames/${String(n)}`)
  if (error) return <span className="text-meta text-faint">No picture</span>
  return url ? <img src={url} alt={alt} className={className} /> : <span className="block h-16 w-28 animate-breathe rounded-control bg-sunken" />
}

function Lightbox({ runId, n, onClose }) {
  return (
    <Modal title={`Screenshot, step ${n}`} size="lg" onClose={onClose}>
      <Frame runId={runId} n={n} alt={`Screenshot, step ${n}`} className="w-full rounded-control" />
    </Modal>
  )
}

function StepRow({ runId, step, onOpen }) {
  const Icon = ICON[step.kind] ?? StickyNote
  const frame = stepFrame(step)
  return (
    <li className="flex gap-2.5 py-1.5" data-testid="run-step">
      <Icon size={14} className={`mt-0.5 shrink-0 ${step.kind === 'error' ? 'text-danger' : 'text-muted'}`} aria-hidden="true" />
      <div className="min-w-0 flex-1 text-ui">
        {step.kind === 'action' ? <p>{actionText(step.action)}</p> : <Markdown text={step.text} />}
        {frame !== null && (
          <button type="button" onClick={() => onOpen(frame)} aria-label={`Screenshot, step ${frame}`} className="mt-1 block overflow-hidden rounded-control border border-hairline">
            <Frame runId={runId} n={frame} alt="" className="h-16 w-28 object-cover" />
          </button>
        )}
      </div>
      {Number(step.at) > 0 && <span className="shrink-0 text-caption text-faint">{clockSeconds(Number(step.at))}</span>}
    </li>
  )
}

// The steps of one run; with `follow` the newest stays in view.
export function RunSteps({ runId, steps, follow = false, empty }) {
  const [open, setOpen] = useState(null)
  const end = useRef(null)
  const list = steps ?? []
  useEffect(() => {
    if (follow) end.current?.scrollIntoView?.({ block: 'nearest' })
  }, [follow, list.length])
  if (!list.length) return <p className="py-2 text-meta text-muted">{empty}</p>
  return (
    <>
      <ol className="flex flex-col">
        {list.map((s, i) => (
          <StepRow key={`${s.n ?? i}`} runId={runId} step={s} onOpen={setOpen} />
        ))}
      </ol>
      <div ref={end} />
      {open !== null && <Lightbox runId={runId} n={open} onClose={() => setOpen(null)} />}
    </>
  )
}
