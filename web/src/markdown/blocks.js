// A long text cut into its top-level blocks, so that each block is parsed once and only the
// one still being written is parsed again. A block ends at a blank line that is outside
// fenced code and followed by a line that starts at the margin; an indented line goes on
// with the block before it (a list item's next paragraph, indented code).
const FENCE = /^ {0,3}(`{3,}|~{3,})/

export function splitBlocks(text) {
  const lines = String(text ?? '').split('\n')
  const blocks = []
  let current = []
  let fence = null
  let blank = false
  for (const line of lines) {
    if (fence) {
      current.push(line)
      const m = FENCE.exec(line)
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && line.trim() === m[1]) fence = null
      continue
    }
    if (line.trim() === '') {
      blank = true
      current.push(line)
      continue
    }
    if (blank && /^\S/.test(line) && current.some((l) => l.trim() !== '')) {
      blocks.push(current.join('\n'))
      current = []
    }
    blank = false
    current.push(line)
    const m = FENCE.exec(line)
    if (m) fence = m[1]
  }
  if (current.length) blocks.push(current.join('\n'))
  return blocks
}
