import { memo, useMemo } from 'react'
import ReactMarkdown from 'react-markdown'
import { remarkGfmRead } from './gfm.js'
import { desktop } from '../lib/connection.js'
import { isWebLink, openExternal } from '../lib/external.js'
import { errorToast } from '../lib/toasts.js'
import { splitBlocks } from './blocks.js'
import { remarkWikiLinks } from './wikiLinks.js'
import './markdown.css'

// One block, parsed again only when its own text changes.
const Block = memo(function Block({ text, plugins, components }) {
  return (
    <ReactMarkdown remarkPlugins={plugins} components={components}>
      {text}
    </ReactMarkdown>
  )
})

// Raw HTML in the text stays text (no HTML plug-in), and the library's own address check
// stays on: only safe addresses reach an element.
function MarkdownImpl({ text, onWikiLink, className = '' }) {
  const plugins = useMemo(() => (onWikiLink ? [remarkGfmRead, remarkWikiLinks] : [remarkGfmRead]), [onWikiLink])
  const components = useMemo(
    () => ({
      a({ node, href, children, ...rest }) {
        const target = node?.properties?.dataWikiTarget
        if (onWikiLink && typeof target === 'string') {
          return (
            <a
              href="#"
              className="md-wiki"
              onClick={(e) => {
                e.preventDefault()
                onWikiLink(target)
              }}
            >
              {children}
            </a>
          )
        }
        const web = isWebLink(href)
        return (
          <a
            {...rest}
            href={href}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(e) => {
              // Only web links leave the app; on the desktop they go through it.
              if (!web) e.preventDefault()
              else if (desktop()) {
                e.preventDefault()
                openExternal(href).catch((err) => errorToast(err, "Couldn't open the link"))
              }
            }}
          >
            {children}
          </a>
        )
      },
    }),
    [onWikiLink],
  )
  return (
    <div className={`md ${className}`}>
      {splitBlocks(text).map((block, i) => (
        <Block key={i} text={block} plugins={plugins} components={components} />
      ))}
    </div>
  )
}

export default memo(MarkdownImpl)
