import { lazy, memo, Suspense } from 'react'

// The Markdown library is its own chunk, fetched the first time any text is shown; the
// plain text stands in meanwhile.
const Impl = lazy(() => import('./MarkdownImpl.jsx'))

// GitHub-flavoured Markdown. With onWikiLink(target), [[target]] and [[target|label]]
// outside code become links that call it.
export const Markdown = memo(function Markdown({ text, onWikiLink, className = '' }) {
  return (
    <Suspense fallback={<div className={`whitespace-pre-wrap ${className}`}>{String(text ?? '')}</div>}>
      <Impl text={text} onWikiLink={onWikiLink} className={className} />
    </Suspense>
  )
})
