import { useEffect, useRef, useState } from 'react'
import { useLocation, useNavigate } from 'react-router'
import { apiPath } from '../lib/urls.js'
import { useWrites } from '../lib/writes.js'
import { isGone } from '../lib/errors.js'
import { errorToast } from '../lib/toasts.js'
import { useEvents } from '../lib/eventHooks.js'
import { asText } from '../lib/values.js'
import { shortcut } from '../app/host.js'
import { useLists } from '../data/ListsProvider.jsx'
import { useStatus } from '../data/StatusProvider.jsx'
import { Composer } from '../composer/Composer.jsx'
import { greetingLine } from '../home/homeText.js'
import { Suggestions } from '../home/Suggestions.jsx'
import { useChatActions } from '../shell/chatActions.jsx'
import { hasOverlay } from '../shell/overlays.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { layerOpen } from '../ui/layers.js'
import { Button } from '../ui/Button.jsx'
import { EmptyState, LoadError } from '../ui/EmptyState.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { ChatMenu, ChatTitle } from './ChatHeader.jsx'
import { ModelSelect } from '../composer/ModelSelect.jsx'
import { Message } from './Message.jsx'
import { returnPending, takePending, useStartChat } from './startChat.js'
import { useChatSession } from './useChatSession.js'

const STICKY_PX = 80

// One chat, rebuilt for every id (`new`: no chat yet).
export function ChatSession({ id, onRetry }) {
  const fresh = id === 'new'
  const session = useChatSession(id)
  const { chats, markSeen, refreshChats, mutateChats } = useLists()
  const { models, settings, devices, system } = useStatus()
  const { rename } = useChatActions()
  const startChat = useStartChat()
  const write = useWrites()
  const navigate = useNavigate()
  const location = useLocation()
  const composer = useRef(null)
  const scroller = useRef(null)
  const nearBottom = useRef(true)
  const [newModel, setNewModel] = useState(() => asText(settings?.task_model) || undefined)

  const summary = chats.find((c) => c.id === id)
  const chat = session.chat ? { ...session.chat, ...(summary ?? {}) } : summary ?? null
  const { send, stop, onChatEvent, streaming, messages } = session

  // A first message waiting for this new chat goes out on the next tick (once: the lists'
  // functions change identity whenever a list reloads); when it cannot go out, what was typed
  // and attached comes back to the box.
  const refreshRef = useRef(refreshChats)
  refreshRef.current = refreshChats
  useEffect(() => {
    if (fresh) return undefined
    const first = takePending(id)
    if (!first) return undefined
    let sent = false
    const timer = setTimeout(() => {
      sent = true
      send({ text: first.text, images: first.images, files: first.files })
        .catch((err) => {
          errorToast(err)
          composer.current?.restore({ text: first.text, images: first.images, documents: first.files })
        })
        .finally(() => refreshRef.current())
    }, 0)
    return () => {
      clearTimeout(timer)
      if (!sent) returnPending(id, first)
    }
  }, [fresh, id, send])

  // A new chat opened with a prompt starts with it in the box; else the box takes the focus.
  useEffect(() => {
    const prompt = new URLSearchParams(location.search).get('prompt')
    if (fresh && prompt) {
      composer.current?.setText(prompt)
      navigate({ pathname: location.pathname, search: '' }, { replace: true })
    } else composer.current?.focus()
    // Only when the chat opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  useEffect(() => {
    if (summary && !summary.running) markSeen(summary)
  }, [summary, markSeen])

  useEvents(['chat'], (m) => {
    if (!fresh && m.chat === id) onChatEvent(m.event)
  })

  useEffect(() => {
    if (!streaming) return undefined
    const onKey = (e) => {
      if (e.key === 'Escape' && !e.defaultPrevented && !layerOpen()) stop()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [streaming, stop])

  // Stays at the bottom while the reader is near it. The content's growth is watched after
  // layout, so following it never forces a layout of its own; a scroll event of our own
  // following (it may arrive after more has been added) says nothing about the reader.
  const content = useRef(null)
  useEffect(() => {
    const el = scroller.current
    if (!el) return undefined
    let ours = -1
    const onScroll = () => {
      if (el.scrollTop === ours) return
      nearBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICKY_PX
    }
    el.addEventListener('scroll', onScroll, { passive: true })
    const stick = () => {
      if (!nearBottom.current) return
      el.scrollTop = el.scrollHeight
      ours = el.scrollTop
    }
    const follow = typeof ResizeObserver === 'function' ? new ResizeObserver(stick) : null
    if (content.current) follow?.observe(content.current)
    return () => {
      el.removeEventListener('scroll', onScroll)
      follow?.disconnect()
    }
  }, [])

  const onSend = async (text, images, files, device) => {
    if (device || fresh) {
      return startChat({ text, images, device, model: fresh ? newModel : chat?.model, replace: true, files })
    }
    // The box clears as soon as the message is on its way; the answer streams in below.
    // Refused or lost on the way (409: another answer runs, and that one is shown), what
    // was typed and attached comes back.
    send({ text, images, files })
      .catch((err) => {
        errorToast(err)
        composer.current?.restore({ text, images, documents: files })
      })
      .finally(() => refreshChats())
    return true
  }

  const changeModel = async (model) => {
    if (fresh) {
      setNewModel(model)
      return
    }
    const before = session.chat?.model
    session.setChat((c) => ({ ...(c ?? {}), model }))
    mutateChats((list) => list.map((c) => (c.id === id ? { ...c, model } : c)))
    try {
      await write({ key: `chat:${id}:model`, last: true, method: 'PATCH', path: apiPath`/api/chats/${id}`, body: { model } })
    } catch (err) {
      errorToast(err, "Couldn't change the model")
      session.setChat((c) => ({ ...(c ?? {}), model: before }))
      mutateChats((list) => list.map((c) => (c.id === id ? { ...c, model: before } : c)))
    }
  }

  const lastPrompt = [...messages].reverse().find((m) => m.role === 'user' && m.text)?.text ?? ''
  const hint = `↵ send · ⇧↵ new line · ↑ last message · Esc stop${hasOverlay('palette') ? ` · ${shortcut('K')} commands` : ''}`

  // A chat the brain no longer has (deleted, or a stale link).
  const gone = !fresh && isGone(session.loadError) && !messages.length
  let body
  if (gone) {
    body = <EmptyState title="This chat doesn't exist any more." action={<Button onClick={() => navigate('/chat/new')}>New chat</Button>} />
  } else if (session.loadError && !messages.length) {
    body = <LoadError what="this chat" error={session.loadError} onRetry={onRetry} />
  } else if (!fresh && session.loading && !messages.length) {
    body = <Skeleton lines={4} label="Loading chat" />
  } else if (fresh && !messages.length) {
    body = (
      <div className="flex flex-col gap-4 pt-[12vh]">
        <h2 className="text-[28px] font-semibold tracking-tight">{greetingLine(new Date().getHours(), system)}</h2>
        <p className="text-body text-muted">What should Qev do?</p>
        <Suggestions onPick={(s) => composer.current?.setText(s)} />
      </div>
    )
  } else {
    body = (
      <div className="flex flex-col gap-6" data-testid="messages">
        {messages.map((m, i) => (
          <Message key={i} message={m} models={models} />
        ))}
      </div>
    )
  }

  return (
    <ViewFrame
      title={gone ? 'Chat' : <ChatTitle key={chat?.id ?? 'new'} chat={fresh ? null : chat} onRename={(t) => chat && rename(chat, t).then((ok) => ok && session.setChat((c) => ({ ...(c ?? {}), title: t })))} />}
      actions={
        <>
          <ModelSelect model={fresh ? newModel : chat?.model} models={models} onChange={changeModel} />
          {!fresh && chat && <ChatMenu chat={chat} />}
        </>
      }
      scrollRef={scroller}
      footer={
        <div data-testid="chat-footer">
          <Composer
            ref={composer}
            onSend={onSend}
            onStop={stop}
            streaming={streaming}
            lastPrompt={lastPrompt}
            devices={devices}
            showModel={false}
          />
          <p className="mt-1.5 text-center text-caption text-faint">{hint}</p>
        </div>
      }
    >
      <div data-testid="chat-view" ref={content}>
        {body}
      </div>
    </ViewFrame>
  )
}
