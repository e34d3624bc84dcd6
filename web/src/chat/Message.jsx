import { memo, useEffect, useRef, useState } from 'react'
import { FileText } from 'lucide-react'
import { clock } from '../format/time.js'
import { modelLabel } from '../format/text.js'
import { Markdown } from '../markdown/Markdown.jsx'
import { Spinner } from '../ui/Spinner.jsx'
import { ToolRow } from './ToolRow.jsx'
import './chat.css'

const answerText = (message) =>
  message.parts
    .filter((p) => p.type === 'text')
    .map((p) => p.text)
    .join('\n\n')

function UserMessage({ message }) {
  const previews = Array.isArray(message.previews) ? message.previews : []
  const count = Number(message.images) || 0
  const files = Array.isArray(message.files) ? message.files.filter((f) => typeof f === 'string') : []
  return (
    <div className="flex flex-col items-end gap-1.5" data-testid="user-message">
      {previews.length > 0 ? (
        <div className="flex flex-wrap justify-end gap-1.5">
          {previews.map((src, i) => (
            <img key={i} src={src} alt={`Image ${i + 1}`} className="size-20 rounded-card border border-hairline object-cover" />
          ))}
        </div>
      ) : (
        count > 0 && <p className="text-meta text-muted">{count === 1 ? '1 image attached' : `${count} images attached`}</p>
      )}
      {files.length > 0 && (
        <div className="flex flex-wrap justify-end gap-1.5">
          {files.map((name, i) => (
            <span key={i} className="inline-flex items-center gap-1 rounded-control border border-hairline bg-surface px-2 py-0.5 text-meta text-ink-2">
              <FileText size={12} aria-hidden="true" />
              {name}
            </span>
          ))}
        </div>
      )}
      {message.text && <div className="max-w-[85%] rounded-panel bg-sunken px-4 py-2.5 text-chat whitespace-pre-wrap text-ink">{message.text}</div>}
    </div>
  )
}

function CopyButton({ text }) {
  const [copied, setCopied] = useState(false)
  const timer = useRef(null)
  useEffect(() => () => clearTimeout(timer.current), [])
  return (
    <button
      type="button"
      className="rounded px-1 hover:bg-hover hover:text-ink"
      onClick={() => {
        navigator.clipboard?.writeText(text).then(
          () => {
            setCopied(true)
            clearTimeout(timer.current)
            timer.current = setTimeout(() => setCopied(false), 1400)
          },
          () => {},
        )
      }}
    >
      {copied ? 'Copied' : 'Copy'}
    </button>
  )
}

function AssistantMessage({ message, models }) {
  const { parts, streaming } = message
  const stopped = message.error === 'stopped'
  const error = !stopped && typeof message.error === 'string' ? message.error : ''
  const seconds = Number(message.seconds)
  return (
    <div className="flex flex-col gap-1 text-chat text-ink" data-testid="assistant-message" data-streaming={streaming ? 'true' : undefined}>
      {streaming && parts.length === 0 && (
        <p className="flex items-center gap-2 text-muted">
          <Spinner label="Thinking" />
          Qev is thinking…
        </p>
      )}
      {parts.map((part, i) =>
        part.type === 'tool' ? (
          <ToolRow key={`t-${part.id ?? i}`} part={part} />
        ) : part.type === 'text' ? (
          <Markdown key={`x-${i}`} text={part.text} />
        ) : null,
      )}
      {streaming && parts.length > 0 && <span className="caret-blink inline-block h-4 w-1.5 bg-accent" aria-hidden="true" />}
      {stopped && parts.length === 0 && <p className="text-muted">Stopped before Qev answered.</p>}
      {error && <p className="text-danger">{error}</p>}
      {!streaming && (
        <p className="flex flex-wrap items-center gap-1 text-meta text-faint" data-testid="message-footer">
          {stopped && <span>Stopped ·</span>}
          {Number.isFinite(Number(message.at)) && <span>{clock(Number(message.at))}</span>}
          {Number.isFinite(seconds) && message.seconds != null && <span>· {seconds.toFixed(1)} s</span>}
          {typeof message.model === 'string' && message.model && <span>· {modelLabel(message.model, models)}</span>}
          <span>·</span>
          <CopyButton text={answerText(message)} />
        </p>
      )}
    </div>
  )
}

// Finished messages keep their identity while an answer streams, so only that one renders.
export const Message = memo(function Message({ message, models }) {
  if (message.role === 'user') return <UserMessage message={message} />
  if (message.role === 'assistant' && Array.isArray(message.parts)) return <AssistantMessage message={message} models={models} />
  return null
})
