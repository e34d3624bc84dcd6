// Tools grouped by where they come from: Qev's own, Home, Apps, then each MCP server as met.
const FIXED = { own: "Qev's own", home: 'Home', apps: 'Apps' }

export function permissionGroups(tools, servers, query) {
  const q = query.trim().toLowerCase()
  const names = new Map((servers ?? []).map((s) => [s.id, s.name]))
  const groups = new Map(Object.keys(FIXED).map((k) => [k, []]))
  for (const t of tools) {
    if (q && !`${t.tool} ${t.description ?? ''}`.toLowerCase().includes(q)) continue
    const source = String(t.source ?? '')
    if (!groups.has(source)) groups.set(source, [])
    groups.get(source).push(t)
  }
  return [...groups]
    .filter(([, list]) => list.length)
    .map(([source, list]) => {
      const mcp = source.startsWith('mcp:') ? source.slice(4) : null
      const label = Object.hasOwn(FIXED, source) ? FIXED[source] : mcp !== null ? `MCP · ${names.get(mcp) || mcp}` : source
      return { source, label, tools: list }
    })
}
