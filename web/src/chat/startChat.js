// Starting a chat from anywhere: a new chat whose first message the Chat view sends once it
// opens, or a question said out loud on a voice device.
import { useCallback } from 'react'
import { useNavigate } from 'react-router'
import { isMissing } from '../lib/errors.js'
import { useWrites } from '../lib/writes.js'
import { errorToast, toast } from '../lib/toasts.js'
import { asText } from '../lib/values.js'
import { chatPlace } from '../nav/places.js'

// New chat id → {text, images, files}, taken by the Chat view when it opens that chat.
const pending = new Map()

export function takePending(id) {
  const first = pending.get(id)
  pending.delete(id)
  return first ?? null
}

// Taken but not sent (the view went away first): it waits for the next opening.
export function returnPending(id, first) {
  if (!pending.has(id)) pending.set(id, first)
}

// Owned by the component that asks: once it has gone, a chat made meanwhile is not opened.
export function useStartChat() {
  const navigate = useNavigate()
  const write = useWrites()
  return useCallback(
    async ({ text, images = [], device = null, model, replace = false, files = [] }) => {
      if (device) {
        try {
          await write({ path: '/api/chat', body: { text, device } })
        } catch (err) {
          errorToast(err, "Couldn't send to the device")
          return false
        }
        toast(`Sent to ${device}. Qev answers out loud there.`, {
          tone: 'live',
          action: { label: 'Watch', run: () => navigate('/voice') },
        })
        return true
      }
      let chat
      try {
        chat = await write({ path: '/api/chats', body: model ? { model } : {} })
      } catch (err) {
        errorToast(err, isMissing(err) ? "This brain doesn't support chats yet" : "Couldn't start a chat")
        return false
      }
      const id = asText(chat?.id)
      if (!id) {
        errorToast(new Error("The brain's answer couldn't be read"), "Couldn't start a chat")
        return false
      }
      pending.set(id, { text, images, files })
      navigate(chatPlace(id), { replace })
      return true
    },
    [navigate, write],
  )
}
