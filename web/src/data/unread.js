// Unread chats: the `updated` time of each chat when last seen, by chat id.

// Enters every chat not yet known with its current time, so that a chat is never
// unread when first seen. Returns the same object when nothing changed.
export function enterNewChats(seen, chats) {
  let next = seen
  for (const c of chats) {
    if (!c || typeof c.id !== 'string' || Object.hasOwn(next, c.id)) continue
    if (next === seen) next = { ...seen }
    next[c.id] = Number(c.updated) || 0
  }
  return next
}

export function markSeen(seen, chat) {
  const t = Number(chat?.updated) || 0
  if (!chat || typeof chat.id !== 'string') return seen
  if (Object.hasOwn(seen, chat.id) && seen[chat.id] >= t) return seen
  return { ...seen, [chat.id]: t }
}

export const isUnread = (seen, chat) =>
  !chat.running && Object.hasOwn(seen, chat.id) && (Number(chat.updated) || 0) - seen[chat.id] > 1

export const unreadIds = (seen, chats) => chats.filter((c) => isUnread(seen, c)).map((c) => c.id)
