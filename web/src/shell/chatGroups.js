// The sidebar's chat groups, by local midnight.
// Local midnight `days` calendar days before the day of `now`: counted in days, not in
// 24-hour steps, since a day with a clock change is longer or shorter.
function midnightBefore(now, days) {
  const d = new Date(now * 1000)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - days).getTime() / 1000
}

export function filterChats(chats, query) {
  const q = query.trim().toLowerCase()
  if (!q) return chats
  return chats.filter((c) => `${c.title ?? ''} ${c.preview ?? ''}`.toLowerCase().includes(q))
}

// [{label, chats}] in display order; empty groups are left out.
export function groupChats(chats, now) {
  const today = midnightBefore(now, 0)
  const yesterday = midnightBefore(now, 1)
  const weekAgo = midnightBefore(now, 7)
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
    else if (t >= today) i = 1
    else if (t >= yesterday) i = 2
    else if (t >= weekAgo) i = 3
    groups[i].chats.push(c)
  }
  return groups.filter((g) => g.chats.length)
}
