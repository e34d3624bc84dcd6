import { useRef, useState } from 'react'
import { useLocation, useNavigate } from 'react-router'
import { Download, Pencil, Pin, PinOff, Trash2 } from 'lucide-react'
import { apiPath } from '../lib/urls.js'
import { download } from '../lib/download.js'
import { errorToast, toast } from '../lib/toasts.js'
import { createStore, useStore } from '../lib/store.js'
import { useWrites } from '../lib/writes.js'
import { useLists } from '../data/ListsProvider.jsx'
import { chatPlace } from '../nav/places.js'
import { confirm } from '../ui/confirm.jsx'
import { Modal } from '../ui/Modal.jsx'
import { Button } from '../ui/Button.jsx'
import { inputClass } from '../ui/controls.jsx'

export const TITLE_MAX = 120

const renaming = createStore(null)

// Pin, rename, export and delete, shared by the sidebar and the chat header; their answers
// belong to the component that asked.
export function useChatActions() {
  const { mutateChats, refreshChats } = useLists()
  const navigate = useNavigate()
  const location = useLocation()
  const here = useRef(location)
  here.current = location
  const write = useWrites()

  const pin = async (chat) => {
    const pinned = !chat.pinned
    mutateChats((list) => list.map((c) => (c.id === chat.id ? { ...c, pinned } : c)))
    try {
      await write({ key: `chat:${chat.id}:pinned`, last: true, method: 'PATCH', path: apiPath`/api/chats/${chat.id}`, body: { pinned } })
    } catch (err) {
      errorToast(err, "Couldn't pin")
    }
    refreshChats()
  }

  const rename = async (chat, title) => {
    const text = String(title ?? '').trim().slice(0, TITLE_MAX)
    if (!text) return false
    try {
      await write({ key: `chat:${chat.id}:title`, last: true, method: 'PATCH', path: apiPath`/api/chats/${chat.id}`, body: { title: text } })
      mutateChats((list) => list.map((c) => (c.id === chat.id ? { ...c, title: text } : c)))
      return true
    } catch (err) {
      errorToast(err, "Couldn't rename")
      return false
    }
  }

  const exportJson = async (chat) => {
    try {
      await download(apiPath`/api/chats/${chat.id}/export`, `${chat.title || 'chat'}.json`)
    } catch (err) {
      errorToast(err, "Couldn't export")
    }
  }

  const remove = async (chat) => {
    const ok = await confirm({
      title: 'Delete this chat?',
      body: `“${chat.title || 'Untitled chat'}” and its messages will be gone for good.`,
      confirm: 'Delete chat',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: apiPath`/api/chats/${chat.id}` })
      mutateChats((list) => list.filter((c) => c.id !== chat.id))
      toast('Chat deleted', { tone: 'ok' })
      // Where the user is when the answer comes, not when they asked.
      const open = here.current.pathname
      if (open === `/chat/${chat.id}` || open === chatPlace(chat.id)) {
        navigate('/', { replace: true })
      }
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
    refreshChats()
  }

  // The items of a chat's actions menu.
  const menuItems = (chat, { withRename = true } = {}) => [
    { label: chat.pinned ? 'Unpin' : 'Pin to top', icon: chat.pinned ? PinOff : Pin, onSelect: () => pin(chat) },
    ...(withRename ? [{ label: 'Rename', icon: Pencil, onSelect: () => renaming.set(chat) }] : []),
    { label: 'Export as JSON', icon: Download, onSelect: () => exportJson(chat) },
    '-',
    { label: 'Delete', icon: Trash2, danger: true, onSelect: () => remove(chat) },
  ]

  return { pin, rename, exportJson, remove, menuItems }
}

export function RenameHost() {
  const chat = useStore(renaming)
  if (!chat) return null
  return <RenameDialog key={chat.id} chat={chat} onClose={() => renaming.set(null)} />
}

function RenameDialog({ chat, onClose }) {
  const { rename } = useChatActions()
  const [title, setTitle] = useState(chat.title ?? '')
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!title.trim()) return
    setBusy(true)
    if (await rename(chat, title)) onClose()
    else setBusy(false)
  }
  return (
    <Modal
      title="Rename chat"
      size="sm"
      onClose={onClose}
      onSubmit={save}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" kind="primary" busy={busy} disabled={!title.trim()}>
            Save
          </Button>
        </>
      }
    >
      <input
        aria-label="Chat title"
        autoFocus
        maxLength={TITLE_MAX}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
        className={inputClass}
      />
    </Modal>
  )
}
