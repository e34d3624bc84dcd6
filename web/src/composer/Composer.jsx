import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react'
import { ArrowUp, FileText, Paperclip, Square, X } from 'lucide-react'
import { errorToast } from '../lib/toasts.js'
import { IconButton } from '../ui/Button.jsx'
import { Spinner } from '../ui/Spinner.jsx'
import { ModelSelect } from './ModelSelect.jsx'
import { useSingleFlight } from '../lib/singleFlight.js'
import { afterSent } from '../lib/writes.js'
import { MAX_DOCUMENTS, MAX_IMAGES, PICKER_ACCEPT, planFiles } from './attachments.js'
import { applyMention } from './mentions.js'
import { readDocument, readImage } from './readFiles.js'
import { useMentions } from './useMentions.js'

const MAX_HEIGHT = 260
const CLOSE_DELAY = 120

const selectClass =
  'h-7 max-w-44 min-w-0 truncate rounded-control border border-hairline bg-surface px-1.5 text-meta text-ink-2 outline-none focus:border-prominent disabled:opacity-50'

// The message box: text, pictures and documents, mentions, the model and where Qev answers.
// onSend(text, images, documents, device) returns (a promise of) true once the message is
// on its way; what it took is then cleared, and whatever was typed or attached since stays.
// `ref` offers focus(), setText(text) and
// restore({text, images, documents}), which brings back a message that failed after it left.
export function Composer({
  ref,
  onSend,
  onStop,
  streaming = false,
  lastPrompt = '',
  model,
  models = {},
  onModel,
  devices = [],
  disabled = false,
  showModel = true,
  placeholder,
}) {
  const box = useRef(null)
  const picker = useRef(null)
  const [text, setText] = useState('')
  const [images, setImages] = useState([]) // {data, mime}
  const [documents, setDocuments] = useState([]) // {data, mime, name}
  const [chosen, setChosen] = useState('')
  const [sending, setSending] = useState(false)
  const [dragging, setDragging] = useState(false)
  const mentions = useMentions()
  const closeTimer = useRef(null)
  const counts = useRef({ images: 0, documents: 0 })
  counts.current = { images: images.length, documents: documents.length }

  // A device that went away turns the box back to a text chat.
  const device = chosen && devices.some((d) => d.name === chosen) ? chosen : ''

  useImperativeHandle(ref, () => ({
    focus: () => box.current?.focus(),
    setText(next) {
      putText(next)
    },
    // Text typed since is kept; the attachments go back in front of any added since.
    restore({ text: failed = '', images: lost = [], documents: lostDocs = [] }) {
      if (!box.current?.value.trim()) putText(failed)
      setImages((now) => [...lost, ...now].slice(0, MAX_IMAGES))
      setDocuments((now) => [...lostDocs, ...now].slice(0, MAX_DOCUMENTS))
    },
  }))

  const putText = (next) => {
    setText(next)
    requestAnimationFrame(() => {
      const el = box.current
      if (!el) return
      el.focus()
      el.setSelectionRange(next.length, next.length)
    })
  }

  useLayoutEffect(() => {
    const el = box.current
    if (!el) return
    el.style.height = 'auto'
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`
  }, [text])

  useEffect(() => () => clearTimeout(closeTimer.current), [])

  const addFiles = async (files) => {
    const list = [...(files ?? [])]
    if (!list.length) return
    const plan = planFiles(list, { ...counts.current, device: !!device })
    if (plan.error) {
      errorToast(plan.error)
      return
    }
    plan.messages.forEach((m) => errorToast(m))
    const docs = []
    for (const f of plan.documents) {
      try {
        docs.push(await readDocument(f))
      } catch (err) {
        errorToast(err)
      }
    }
    if (docs.length) setDocuments((prev) => [...prev, ...docs].slice(0, MAX_DOCUMENTS))
    for (const f of plan.images) {
      try {
        const img = await readImage(f)
        setImages((prev) => (prev.length < MAX_IMAGES ? [...prev, img] : prev))
      } catch (err) {
        errorToast(err)
      }
    }
  }

  const send = () => {
    if (disabled || streaming || sending) return
    if (!text.trim() && !images.length && !documents.length) return
    dispatch()
  }
  // One message per submission, however fast Enter is pressed twice.
  const dispatch = useSingleFlight(async () => {
    const sent = { text, images: device ? [] : images, documents: device ? [] : documents }
    setSending(true)
    let ok = false
    try {
      ok = await onSend(text.trim(), sent.images, sent.documents, device || null)
    } finally {
      setSending(false)
    }
    if (ok) {
      setText((now) => afterSent(now, sent.text))
      setImages((now) => now.filter((i) => !sent.images.includes(i)))
      setDocuments((now) => now.filter((d) => !sent.documents.includes(d)))
      mentions.close()
    }
  })

  const choose = (entry) => {
    const el = box.current
    const caret = el?.selectionStart ?? text.length
    const next = applyMention(text, caret, mentions.mention, entry)
    setText(next.text)
    requestAnimationFrame(() => {
      el?.focus()
      el?.setSelectionRange(next.caret, next.caret)
      if (entry.partial) mentions.update(next.text, next.caret)
    })
    if (!entry.partial) mentions.close()
  }

  const onKeyDown = (e) => {
    if (mentions.open) {
      const n = mentions.entries.length
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault()
        mentions.setActive((i) => (i + (e.key === 'ArrowDown' ? 1 : n - 1)) % n)
        return
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault()
        choose(mentions.entries[mentions.active] ?? mentions.entries[0])
        return
      }
      if (e.key === 'Escape') {
        e.preventDefault()
        e.stopPropagation()
        mentions.close()
        return
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing && e.keyCode !== 229) {
      e.preventDefault()
      send()
    } else if (e.key === 'ArrowUp' && text === '' && lastPrompt) {
      e.preventDefault()
      setText(lastPrompt)
    } else if (e.key === 'Escape' && streaming) {
      e.preventDefault()
      e.stopPropagation()
      onStop?.()
    }
  }

  const hasFiles = (e) => [...(e.dataTransfer?.types ?? [])].includes('Files')
  const canAttach = !device && !disabled

  return (
    <div
      className={`relative rounded-panel border bg-surface shadow-sm ${dragging ? 'border-accent' : 'border-hairline'}`}
      data-tour="composer"
      onDragOver={(e) => {
        if (!hasFiles(e)) return
        e.preventDefault()
        setDragging(true)
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget)) setDragging(false)
      }}
      onDrop={(e) => {
        if (!hasFiles(e)) return
        e.preventDefault()
        setDragging(false)
        addFiles(e.dataTransfer.files)
      }}
    >
      {dragging && (
        <div className="pointer-events-none absolute inset-0 z-10 flex items-center justify-center rounded-panel bg-surface/90 text-ui font-medium text-accent-ink">
          Drop files to attach
        </div>
      )}
      {mentions.open && (
        <ul role="listbox" aria-label="Mentions" className="absolute bottom-full left-3 z-20 mb-1 w-72 rounded-card border border-hairline bg-raised py-1 shadow-lg">
          {mentions.entries.map((entry, i) => (
            <li
              key={entry.insert}
              role="option"
              aria-selected={i === mentions.active}
              onMouseDown={(e) => {
                e.preventDefault()
                choose(entry)
              }}
              onMouseEnter={() => mentions.setActive(i)}
              className={`flex cursor-default flex-col px-3 py-1.5 ${i === mentions.active ? 'bg-hover' : ''}`}
            >
              <span className="truncate text-ui text-ink">{entry.insert.trim()}</span>
              {entry.hint && <span className="truncate text-meta text-muted">{entry.hint}</span>}
            </li>
          ))}
        </ul>
      )}
      {(images.length > 0 || documents.length > 0) && (
        <div className="flex flex-wrap gap-2 px-3 pt-3" aria-label="Attachments">
          {images.map((img, i) => (
            <div key={`i${i}`} className="relative">
              <img src={img.data} alt={`Attached image ${i + 1}`} className="size-14 rounded-control border border-hairline object-cover" />
              <button
                type="button"
                aria-label={`Remove image ${i + 1}`}
                onClick={() => setImages((prev) => prev.filter((_, j) => j !== i))}
                className="absolute -top-1.5 -right-1.5 rounded-full border border-hairline bg-raised p-0.5 text-muted hover:text-ink"
              >
                <X size={11} aria-hidden="true" />
              </button>
            </div>
          ))}
          {documents.map((doc, i) => (
            <span key={`d${i}`} className="inline-flex h-8 items-center gap-1.5 rounded-control border border-hairline bg-sunken px-2 text-meta text-ink-2">
              <FileText size={13} aria-hidden="true" />
              <span className="max-w-40 truncate">{doc.name}</span>
              <button type="button" aria-label={`Remove ${doc.name}`} onClick={() => setDocuments((prev) => prev.filter((_, j) => j !== i))} className="text-faint hover:text-ink">
                <X size={11} aria-hidden="true" />
              </button>
            </span>
          ))}
        </div>
      )}
      <textarea
        ref={box}
        rows={1}
        value={text}
        aria-label="Message"
        disabled={disabled}
        placeholder={device ? `Qev answers out loud on ${device}` : placeholder || 'Ask Qev'}
        onChange={(e) => {
          setText(e.target.value)
          mentions.update(e.target.value, e.target.selectionStart ?? e.target.value.length)
        }}
        onKeyDown={onKeyDown}
        onBlur={() => {
          clearTimeout(closeTimer.current)
          closeTimer.current = setTimeout(() => mentions.close(), CLOSE_DELAY)
        }}
        onFocus={() => clearTimeout(closeTimer.current)}
        onPaste={(e) => {
          const files = [...(e.clipboardData?.files ?? [])]
          if (!files.length) return
          e.preventDefault()
          addFiles(files)
        }}
        className="block max-h-[260px] w-full resize-none overflow-y-auto bg-transparent px-4 pt-3 pb-1 text-chat text-ink outline-none placeholder:text-faint"
      />
      {/* The choices wrap onto a second line on a narrow screen; Send keeps its place. */}
      <div className="flex items-end gap-1.5 px-2 pb-2">
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-1.5">
          <IconButton label="Attach files" icon={Paperclip} disabled={!canAttach} onClick={() => picker.current?.click()} />
          <input
            ref={picker}
            type="file"
            multiple
            accept={PICKER_ACCEPT}
            className="hidden"
            aria-hidden="true"
            tabIndex={-1}
            data-testid="attach-input"
            onChange={(e) => {
              addFiles(e.target.files)
              e.target.value = ''
            }}
          />
          {showModel && <ModelSelect model={model} models={models} onChange={(id) => onModel?.(id)} disabled={!!device} />}
          {devices.length > 0 && (
            <select aria-label="Where Qev answers" className={selectClass} value={device} onChange={(e) => setChosen(e.target.value)}>
              <option value="">Answer here</option>
              {devices.map((d) => (
                <option key={d.name} value={d.name}>
                  Say it on {d.name}
                </option>
              ))}
            </select>
          )}
        </div>
        {streaming ? (
          <button type="button" onClick={() => onStop?.()} aria-label="Stop" title="Stop" className="inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-ink text-surface hover:bg-ink-2">
            <Square size={12} fill="currentColor" aria-hidden="true" />
          </button>
        ) : device ? (
          <button type="button" onClick={send} disabled={disabled || sending} className="inline-flex h-8 max-w-[60%] min-w-0 shrink-0 items-center gap-1.5 rounded-full bg-accent px-3 text-ui font-medium text-on-accent disabled:opacity-50">
            {sending && <Spinner />}
            <span className="truncate">Send to {device}</span>
          </button>
        ) : (
          <button type="button" onClick={send} disabled={disabled || sending} aria-label="Send" title="Send" className="inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-accent text-on-accent disabled:opacity-50">
            {sending ? <Spinner /> : <ArrowUp size={16} aria-hidden="true" />}
          </button>
        )}
      </div>
    </div>
  )
}
