import { useEffect, useState } from 'react'
import { useParams } from 'react-router'
import { api } from '../lib/request.js'
import { apiPath } from '../lib/urls.js'
import { isAbort } from '../lib/errors.js'
import { useLists } from '../data/ListsProvider.jsx'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { LoadError } from '../ui/EmptyState.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'

export default function ChatView() {
  const { id } = useParams()
  const { chats, markSeen } = useLists()
  const [state, setState] = useState({ loading: true })
  const [attempt, setAttempt] = useState(0)
  const fresh = id === 'new'
  const summary = chats.find((c) => c.id === id)

  useEffect(() => {
    if (fresh) return undefined
    const ctl = new AbortController()
    setState({ loading: true })
    api(apiPath`/api/chats/${id}`, { signal: ctl.signal }).then(
      (chat) => setState({ chat: chat && typeof chat === 'object' ? chat : {} }),
      (error) => !isAbort(error) && setState({ error }),
    )
    return () => ctl.abort()
  }, [id, fresh, attempt])

  useEffect(() => {
    if (summary && !summary.running) markSeen(summary)
  }, [summary, markSeen])

  const title = fresh ? 'New chat' : summary?.title || state.chat?.title || 'Chat'
  return (
    <ViewFrame title={title}>
      <div data-testid="chat-view">
        {!fresh && state.loading && <Skeleton lines={4} label="Loading chat" />}
        {state.error && <LoadError what="this chat" error={state.error} onRetry={() => setAttempt((n) => n + 1)} />}
      </div>
    </ViewFrame>
  )
}
