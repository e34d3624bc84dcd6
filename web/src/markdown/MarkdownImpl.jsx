import { memo, useMemo, useRef } from 'react'
import ReactMarkdown from 'react-markdown'
import { remarkGfmRead } from './gfm.js'
import { desktop } from '../lib/connection.js'
import { isWebLink, openExternal } from '../lib/external.js'
import { errorToast } from '../lib/toasts.js'
import { splitBlocks } from './blocks.js'
import { collectDefinitions, noteId } from './definitions.js'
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
  const { definitions, notes } = collectDefinitions(text)
  // Notes are numbered over the whole text, not within the block that calls them. Read
  // through a ref so that the blocks keep their parse: a new numbering comes with new
  // definitions, which every block is parsed again with anyway.
  const numbers = useRef(null)
  numbers.current = new Map(notes.map((n, i) => [`#user-content-fn-${noteId(n.label)}`, i + 1]))
  const components = useMemo(
    () => ({
      // Code and tables scroll sideways when wide: the keyboard can reach them to scroll.
      pre({ node, ...rest }) {
        return <pre tabIndex={0} {...rest} />
      },
      table({ node, ...rest }) {
        return <table tabIndex={0} {...rest} />
      },
      // A task list's box says its state to those who cannot see it.
      input({ node, ...rest }) {
        return rest.type === 'checkbox' ? <input {...rest} aria-label={rest.checked ? 'Done' : 'Not done'} /> : <input {...rest} />
      },
      // Each block would list its own notes: they are listed once, after the last block.
      section({ node, ...rest }) {
        return node?.properties?.dataFootnotes ? null : <section {...rest} />
      },
      a({ node, href, children, ...rest }) {
        if (node?.properties?.dataFootnoteRef) {
          return (
            <a {...rest} href={href} onClick={(e) => e.preventDefault()}>
              {numbers.current.get(href) ?? children}
            </a>
          )
        }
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
  const withDefinitions = definitions ? (block) => `${block}\n\n${definitions}` : (block) => block
  return (
    <div className={`md ${className}`}>
      {splitBlocks(text).map((block, i) => (
        <Block key={i} text={withDefinitions(block)} plugins={plugins} components={components} />
      ))}
      {notes.length > 0 && (
        <section data-footnotes className="footnotes">
          <h2 className="sr-only">Footnotes</h2>
          <ol>
            {notes.map((n, i) => (
              <li key={n.label} id={`user-content-fn-${noteId(n.label)}`}>
                <Block text={withDefinitions(n.text)} plugins={plugins} components={components} />
                <a href={`#user-content-fnref-${noteId(n.label)}`} aria-label={`Back to reference ${i + 1}`} onClick={(e) => e.preventDefault()}>
                  ↩
                </a>
              </li>
            ))}
          </ol>
        </section>
      )}
    </div>
  )
}

export default memo(MarkdownImpl)
