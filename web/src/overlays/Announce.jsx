import { useState } from 'react'
import { useStatus } from '../data/StatusProvider.jsx'
import { errorToast, toast } from '../lib/toasts.js'
import { useWrites } from '../lib/writes.js'
import { Button } from '../ui/Button.jsx'
import { Checkbox } from '../ui/controls.jsx'
import { Modal } from '../ui/Modal.jsx'

// Every connected voice device says a sentence now.
export default function Announce({ onClose }) {
  const { devices } = useStatus()
  const [text, setText] = useState('')
  const [conversation, setConversation] = useState(false)
  const [busy, setBusy] = useState(false)
  const write = useWrites()
  const none = !devices?.length
  const message = text.trim()

  const send = async () => {
    if (!message || none || busy) return
    setBusy(true)
    try {
      const answer = await write({ path: '/announce', body: { message, conversation } })
      const count = Number(answer?.devices) || 0
      if (count > 0) {
        toast(`Announced on ${count} device${count === 1 ? '' : 's'}`, { tone: 'ok' })
        setText('')
        onClose()
        return
      }
      toast('No device is connected to announce on', { tone: 'error' })
    } catch (err) {
      errorToast(err, "Couldn't announce")
    }
    setBusy(false)
  }

  return (
    <Modal
      title="Announce"
      description="Qev says this out loud on every connected device, right now."
      size="sm"
      onClose={onClose}
      onSubmit={send}
      footer={
        <Button type="submit" kind="primary" busy={busy} disabled={!message || none} title={none ? 'No device connected' : undefined}>
          Announce
        </Button>
      }
    >
      <div className="flex flex-col gap-3 pb-2">
        <label htmlFor="announce-text" className="-mb-2 text-ui font-medium text-ink">
          What Qev should say
        </label>
        <textarea
          id="announce-text"
          rows={2}
          value={text}
          placeholder="Dinner's ready."
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault()
              send()
            }
          }}
          className="w-full resize-none rounded-control border border-hairline bg-surface px-3 py-2 text-body outline-none placeholder:text-faint focus:border-prominent"
        />
        <Checkbox checked={conversation} onChange={setConversation} label="Keep listening for a reply" />
        {none && <p className="text-ui text-muted">No device is connected right now.</p>}
      </div>
    </Modal>
  )
}
