import { useRef, useState } from 'react'
import { useStatus } from '../data/StatusProvider.jsx'
import { asText } from '../lib/values.js'
import { Composer } from '../composer/Composer.jsx'
import { Suggestions } from './Suggestions.jsx'
import { useStartChat } from '../chat/startChat.js'

// What was last asked from Home, for "Up" in an empty box.
let lastAsked = ''

// The composer that starts a chat; with no chats yet, suggestions to begin with.
export function HomeComposer({ suggest }) {
  const { models, settings, devices } = useStatus()
  const [model, setModel] = useState(() => asText(settings?.task_model) || undefined)
  const composer = useRef(null)
  const startChat = useStartChat()
  const onSend = async (text, images, files, device) => {
    const ok = await startChat({ text, images, device, model, files })
    if (ok) lastAsked = text
    return ok
  }
  return (
    <div className="flex flex-col gap-3">
      <Composer ref={composer} onSend={onSend} lastPrompt={lastAsked} model={model} models={models} onModel={setModel} devices={devices} />
      {suggest && <Suggestions onPick={(s) => composer.current?.setText(s)} />}
    </div>
  )
}
