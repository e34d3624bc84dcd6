import { useEffect, useState } from 'react'

// Placeholder view: distinctive enough (sidebar width, colours, marker square)
// for end-to-end tests to recognise from a screenshot.
export default function FirstView({ children }) {
  const desktop = typeof window !== 'undefined' ? window.qevDesktop : undefined
  const [status, setStatus] = useState(null)

  useEffect(() => {
    const computer = desktop?.computer
    if (!computer) return undefined
    let live = true
    const unsubscribe = computer.onStatus?.((s) => {
      if (live) setStatus(s)
    })
    // The command may not be implemented yet and reject with a text.
    Promise.resolve()
      .then(() => computer.status?.())
      .then((s) => {
        if (live && s) setStatus((prev) => prev ?? s)
      })
      .catch(() => {})
    return () => {
      live = false
      if (typeof unsubscribe === 'function') unsubscribe()
    }
  }, [desktop])

  return (
    // The root is the positioned ancestor, so the marker's offsets are window
    // coordinates.
    <div className="relative flex h-full min-h-screen bg-[#F6F1E8] text-[#1F1B17]">
      <aside
        data-testid="sidebar"
        className="h-screen w-[240px] shrink-0 bg-[#1F1B17]"
      />
      <main className="flex-1 p-10">
        {desktop && (
          <div
            data-testid="desktop-marker"
            className="absolute bg-[#F07D1A]"
            style={{ left: 280, top: 40, width: 48, height: 48 }}
          />
        )}
        <div className={desktop ? 'mt-20' : ''}>
          <h1 className="text-3xl font-bold">Qev</h1>
          <p data-testid="host-line" className="mt-2">
            {desktop
              ? `Desktop ${desktop.version} on ${desktop.platform}`
              : 'Browser'}
          </p>
          {status && (
            <p data-testid="computer-status" className="mt-2 text-sm">
              Computer {String(status.name ?? '')} · sharing{' '}
              {String(status.sharing)}
            </p>
          )}
          {children}
        </div>
      </main>
    </div>
  )
}
