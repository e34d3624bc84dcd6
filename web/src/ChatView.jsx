import { useEffect, useState } from 'react'
import { useParams } from 'react-router'

// Where the brain is: the desktop's active profile, else the page's own origin.
async function brainConnection() {
  const desktop = window.qevDesktop
  if (!desktop) return { url: '', token: '' }
  const profile = await desktop.connection.get()
  return profile ? { url: profile.url, token: profile.token } : null
}

// Minimal chat view: loads the chat's record so that a route to a chat reaches the brain.
export default function ChatView() {
  const { chatId } = useParams()
  const [state, setState] = useState({ loading: true })

  useEffect(() => {
    let live = true
    setState({ loading: true })
    brainConnection()
      .then(async (brain) => {
        if (!brain) throw new Error('Connect Orvel Agent to a brain first.')
        const headers = brain.token ? { Authorization: `Bearer ${brain.token}` } : {}
        const res = await fetch(`${brain.url}/api/chats/${encodeURIComponent(chatId)}`, { headers })
        if (!res.ok) throw new Error(`Couldn't load the chat (error ${res.status})`)
        return res.json()
      })
      .then((chat) => live && setState({ chat }))
      .catch((e) => live && setState({ error: String(e.message ?? e) }))
    return () => {
      live = false
    }
  }, [chatId])

  return (
    <section data-testid="chat-view" className="mt-6">
      <h2 className="text-xl font-semibold">{state.chat?.title || `Chat ${chatId}`}</h2>
      {state.error && <p className="mt-2 text-sm text-[#B6402C]">{state.error}</p>}
    </section>
  )
}
