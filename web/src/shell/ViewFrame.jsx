import { Menu as MenuIcon } from 'lucide-react'
import { setUiFlags } from '../lib/uiFlags.js'
import { IconButton } from '../ui/Button.jsx'
import { useNarrow } from '../ui/useNarrow.js'

const WIDTH = { reading: 'max-w-[720px]', settings: 'max-w-[640px]', full: 'max-w-none' }

// The frame of every page: header, body in one of three widths, footer and right rail.
// `scrollRef` receives the body's scrolling element.
export function ViewFrame({ title, left, actions, width = 'reading', footer, rail, railWidth = 320, scrollRef, children }) {
  const narrow = useNarrow()
  const w = WIDTH[width] ?? WIDTH.reading
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="drag-region flex h-12 shrink-0 items-center gap-2 border-b border-hairline px-3">
        {narrow && <IconButton label="Open navigation" icon={MenuIcon} onClick={() => setUiFlags({ drawer: true })} />}
        {left}
        <h1 className="min-w-0 flex-1 truncate text-title font-semibold">{title}</h1>
        {actions && <div className="flex shrink-0 items-center gap-1">{actions}</div>}
      </header>
      <div className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-1 flex-col">
          <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
            <div className={`mx-auto w-full px-6 py-6 ${w}`}>{children}</div>
          </div>
          {footer && <div className={`mx-auto w-full px-6 pb-4 ${w}`}>{footer}</div>}
        </div>
        {rail && !narrow && (
          <aside className="shrink-0 overflow-y-auto border-l border-hairline" style={{ width: railWidth }}>
            {rail}
          </aside>
        )}
      </div>
    </div>
  )
}
