// The sidebar's chat groups, by local midnight.
const DAY = 86400

export function localMidnight(now) {
  const d = new Date(now * 1000)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 1000
}

export function filterChats(chats, query) {
  const q = query.trim().toLowerCase()
  if (!q) return chats
  return chats.filter((c) => `${c.title ?? ''} ${c.preview ?? ''}`.toLowerCase().includes(q))
}

// [{label, chats}] in display order; empty groups are left out.
export function groupChats(chats, now) {
  const midnight = localMidnight(now)
  const groups = [
    { label: 'Pinned', chats: [] },
    { label: 'Today', chats: [] },
    { label: 'Yesterday', chats: [] },
    { label: 'Previous 7 days', chats: [] },
    { label: 'Older', chats: [] },
  ]
  const sorted = [...chats].sort((a, b) => (Number(b.updated) || 0) - (Number(a.updated) || 0))
  for (const c of sorted) {
    const t = Number(c.updated) || 0
    let i = 4
    if (c.pinned) i = 0
    else if (t >= midnight) i = 1
    else if (t >= midnight - DAY) i = 2
    else if (t >= midnight - 7 * DAY) i = 3
    groups[i].chats.push(c)
  }
  return groups.filter((g) => g.chats.length)
}
