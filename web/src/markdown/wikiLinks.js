// [[target]] and [[target|label]] as links to notes. Code spans and fenced code are nodes of
// their own with no text children, so what they hold is never touched.
const WIKI = /\[\[([^\]|\n]+?)(?:\|([^\]\n]+?))?\]\]/g

// The text split into text and wiki-link pieces: [{text} | {target, label}].
export function splitWikiLinks(text) {
  const out = []
  let at = 0
  for (const m of text.matchAll(WIKI)) {
    const target = m[1].trim()
    if (!target) continue
    if (m.index > at) out.push({ text: text.slice(at, m.index) })
    out.push({ target, label: (m[2] ?? '').trim() || target })
    at = m.index + m[0].length
  }
  if (at < text.length) out.push({ text: text.slice(at) })
  return out
}

const SKIP = new Set(['link', 'linkReference', 'code', 'inlineCode', 'html'])

// A remark plugin: wiki links become links marked with their target.
export function remarkWikiLinks() {
  const walk = (node) => {
    if (!Array.isArray(node.children) || SKIP.has(node.type)) return
    const next = []
    for (const child of node.children) {
      if (child.type !== 'text' || !child.value.includes('[[')) {
        walk(child)
        next.push(child)
        continue
      }
      for (const piece of splitWikiLinks(child.value)) {
        if ('text' in piece) next.push({ type: 'text', value: piece.text })
        else {
          next.push({
            type: 'link',
            url: '#',
            children: [{ type: 'text', value: piece.label }],
            data: { hProperties: { dataWikiTarget: piece.target } },
          })
        }
      }
    }
    node.children = next
  }
  return walk
}
