import { gfmFromMarkdown } from 'mdast-util-gfm'
import { gfm } from 'micromark-extension-gfm'

// GitHub-flavoured Markdown for reading only: the parser's extensions without the
// serialiser's, which nothing here uses.
export function remarkGfmRead() {
  const data = this.data()
  ;(data.micromarkExtensions ||= []).push(gfm())
  ;(data.fromMarkdownExtensions ||= []).push(gfmFromMarkdown())
}
