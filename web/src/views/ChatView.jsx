import { useState } from 'react'
import { useParams } from 'react-router'
import { ChatSession } from '../chat/ChatSession.jsx'

// The chat view is built afresh for every chat, and again on "Try again".
export default function ChatView() {
  const { id } = useParams()
  const [attempt, setAttempt] = useState(0)
  return <ChatSession key={`${id}#${attempt}`} id={id} onRetry={() => setAttempt((n) => n + 1)} />
}
