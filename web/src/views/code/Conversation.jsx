import { useSingleFlight } from '../../lib/singleFlight.js'
import { useEffect, useRef, useState } from 'react'
import { shortcut } from '../../app/host.js'
import { Markdown } from '../../markdown/Markdown.jsx'
import { errorMessage } from '../../lib/errors.js'
import { afterSent } from '../../lib/writes.js'
import { submitOnCtrlEnter } from '../../lib/keys.js'
import { Button } from '../../ui/Button.jsx'
import { TextArea } from '../../ui/controls.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { Spinner } from '../../ui/Spinner.jsx'

function Entry({ entry }) {
  const { text } = entry
  if (entry.role === 'user') {
    return <div className="ml-auto max-w-[85%] rounded-card bg-sunken px-3 py-2 text-body whitespace-pre-wrap">{text}</div>
  }
  if (entry.role === 'tool') return <p className="font-mono text-meta text-muted">{`⏺ ${text}`}</p>
  return <Markdown text={text} className="text-body" />
}

// The agent's conversation, kept scrolled to its end, with the reply box when it waits for
// more work.
export function Conversation({ detail, error, loading, working, canReply, onSend }) {
  const end = useRef(null)
  const [reply, setReply] = useState('')
  const [sending, setSending] = useState(false)
  const log = detail?.log ?? []
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'nearest' })
  }, [log.length, working])

  const send = useSingleFlight(async () => {
    const typed = reply
    if (!typed.trim() || sending) return
    setSending(true)
    if (await onSend(typed.trim())) setReply((now) => afterSent(now, typed))
    setSending(false)
  })

  let body
  if (error && !detail) body = <p className="text-ui text-danger">{errorMessage(error)}</p>
  else if (loading && !detail) body = <Skeleton lines={4} label="Loading the conversation" />
  else if (!log.length) body = <p className="text-ui text-muted">Nothing yet.</p>
  else body = log.map((entry, i) => <Entry key={i} entry={entry} />)

  return (
    <div className="flex flex-col gap-3" data-testid="conversation">
      {body}
      {working && (
        <p className="flex items-center gap-2 text-meta text-muted">
          <Spinner /> Working…
        </p>
      )}
      <div ref={end} />
      {canReply && (
        <form
          className="flex flex-col gap-2 pt-2"
          onSubmit={(e) => {
            e.preventDefault()
            send()
          }}
        >
          <TextArea
            rows={8}
            minRows={2}
            aria-label="Reply"
            placeholder="Tell it what's next"
            value={reply}
            onChange={(e) => setReply(e.target.value)}
            onKeyDown={submitOnCtrlEnter(send)}
          />
          <div className="flex justify-end">
            <Button type="submit" busy={sending} disabled={!reply.trim()} title={shortcut('Enter')}>
              Send
            </Button>
          </div>
        </form>
      )}
    </div>
  )
}
