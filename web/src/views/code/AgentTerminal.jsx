// The agent's own terminal, live, through the desktop bridge. Its own chunk: the terminal
// emulator is loaded only when a terminal is shown.
import { useEffect, useRef, useState } from 'react'
import { Terminal } from '@xterm/xterm'
import { FitAddon } from '@xterm/addon-fit'
import '@xterm/xterm/css/xterm.css'
import { desktop } from '../../app/host.js'
import { errorMessage } from '../../lib/errors.js'
import { isWebLink, openExternal } from '../../lib/external.js'
import { errorToast } from '../../lib/toasts.js'
import { CAPTURE_KEYS_ATTR } from '../../lib/keys.js'
import { Button } from '../../ui/Button.jsx'
import { attachTerminal } from './terminalLink.js'

const LOOK = {
  theme: {
    background: '#1f1b17',
    foreground: '#efe8dc',
    cursor: '#f07d1a',
    cursorAccent: '#1f1b17',
    selectionBackground: '#4a433c',
    black: '#1f1b17',
    brightBlack: '#6b6259',
    red: '#e2725b',
    brightRed: '#f08a73',
    green: '#8dbb7a',
    brightGreen: '#a5cf93',
    yellow: '#e8b45a',
    brightYellow: '#f2c877',
    blue: '#7fa8cf',
    brightBlue: '#9cbedf',
    magenta: '#c493c9',
    brightMagenta: '#d6aada',
    cyan: '#7fc0bb',
    brightCyan: '#9ad3ce',
    white: '#e4dbca',
    brightWhite: '#fffcf7',
  },
  fontFamily: 'ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, "DejaVu Sans Mono", "Liberation Mono", monospace',
  fontSize: 12.5,
  lineHeight: 1.15,
  cursorBlink: true,
  macOptionIsMeta: true,
  scrollback: 5000,
  // Links go out only as web links, through the desktop's opener, with no page dialog.
  linkHandler: {
    allowNonHttpProtocols: false,
    activate: (event, uri) => {
      if (isWebLink(uri)) openExternal(uri).catch((err) => errorToast(err, "Couldn't open the link"))
    },
  },
}

// The box has a size: a hidden tab has none, and fitting it then would shrink the terminal.
const hasSize = (el) => !!el && el.clientWidth > 0 && el.clientHeight > 0

export default function AgentTerminal({ agentId }) {
  const box = useRef(null)
  const [attempt, setAttempt] = useState(0)
  const [bar, setBar] = useState(null) // null while attached or opening; else the text shown

  useEffect(() => {
    const bridge = desktop()
    const el = box.current
    if (!bridge?.terminal || !el) return undefined
    setBar(null)
    const term = new Terminal(LOOK)
    const fit = new FitAddon()
    term.loadAddon(fit)
    term.open(el)
    const fitNow = () => {
      if (!hasSize(el)) return false
      try {
        fit.fit()
        return true
      } catch {
        return false // the step is skipped
      }
    }
    fitNow()
    let size = { cols: term.cols, rows: term.rows }
    const link = attachTerminal(bridge.terminal, {
      agent: agentId,
      cols: Math.trunc(term.cols),
      rows: Math.trunc(term.rows),
      write: (bytes, done) => term.write(bytes, done),
      opened: () => term.focus(),
      exited: () => setBar('Detached from the agent. It keeps running.'),
      failed: (err) => setBar(errorMessage(err)),
    })
    const typed = term.onData((data) => link.input(data))
    const observer = new ResizeObserver(() => {
      if (!fitNow()) return
      if (term.cols === size.cols && term.rows === size.rows) return
      size = { cols: term.cols, rows: term.rows }
      link.resize(Math.trunc(term.cols), Math.trunc(term.rows))
    })
    observer.observe(el)
    return () => {
      observer.disconnect()
      typed.dispose()
      link.leave()
      term.dispose()
    }
  }, [agentId, attempt])

  return (
    <div className="flex h-full min-h-0 flex-col overflow-hidden rounded-card bg-ink">
      {bar !== null && (
        <div role="status" className="flex items-center gap-3 bg-sunken px-3 py-2 text-meta text-ink-2">
          <span className="min-w-0 flex-1">{bar}</span>
          <Button onClick={() => setAttempt((n) => n + 1)}>Attach again</Button>
        </div>
      )}
      <div ref={box} {...{ [CAPTURE_KEYS_ATTR]: '' }} data-testid="agent-terminal" className="min-h-0 flex-1 p-2" />
    </div>
  )
}
