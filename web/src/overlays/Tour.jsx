import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useLocation, useNavigate } from 'react-router'
import { X } from 'lucide-react'
import { isDesktop } from '../app/host.js'
import { KEYS, readJson, writeJson } from '../data/storage.js'
import { Button, IconButton } from '../ui/Button.jsx'
import { useEscape } from '../ui/layers.js'
import { Logo } from '../ui/Logo.jsx'
import { TOUR_EVENT, placeCard, tourSteps } from './tourSteps.js'

// The target's box when it is on screen, else null.
function measure(id) {
  const el = document.querySelector(`[data-tour="${id}"]`)
  const r = el?.getBoundingClientRect()
  return r && r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height } : null
}

// The first-run walk through the main areas: shown once (then stored as done) and again
// whenever it is started from the palette.
export default function Tour() {
  const navigate = useNavigate()
  const { pathname } = useLocation()
  const [steps] = useState(() => tourSteps(isDesktop()))
  const [at, setAt] = useState(-1) // -1 hidden, 0 welcome, 1..n a step, n + 1 the closing card
  const [box, setBox] = useState(null)
  const shownAt = useRef(null)
  const card = useRef(null)
  const [height, setHeight] = useState(0)
  const step = at >= 1 && at <= steps.length ? steps[at - 1] : null

  const end = () => {
    setAt(-1)
    writeJson(KEYS.tourDone, 1)
  }

  useEffect(() => {
    const start = () => {
      navigate('/')
      setAt(0)
    }
    window.addEventListener(TOUR_EVENT, start)
    const first = readJson(KEYS.tourDone, null) == null ? setTimeout(start, 900) : null
    return () => {
      window.removeEventListener(TOUR_EVENT, start)
      clearTimeout(first)
    }
  }, [navigate])

  // The path when the step was shown: leaving it for a place where the step is done moves on.
  useEffect(() => {
    shownAt.current = step ? pathname : null
  }, [step]) // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (step && shownAt.current !== null && pathname !== shownAt.current && step.done(pathname)) setAt((n) => n + 1)
  }, [pathname, step])

  useEffect(() => {
    if (!step) return undefined
    const again = () => {
      const found = measure(step.id)
      if (!found && step.skipIfMissing) setAt((n) => n + 1)
      else setBox(found)
    }
    again()
    const id = setInterval(again, 250)
    window.addEventListener('resize', again)
    return () => {
      clearInterval(id)
      window.removeEventListener('resize', again)
    }
  }, [step, pathname])

  // An open dialog or menu takes Escape for itself.
  useEscape(at >= 0, end)

  useLayoutEffect(() => {
    if (card.current) setHeight(card.current.offsetHeight)
  })

  if (at < 0) return null
  const target = step ? box : null
  const win = { width: window.innerWidth, height: window.innerHeight }
  const pos = placeCard(target, height, win)
  const n = steps.length

  let body
  if (at === 0) {
    body = (
      <>
        <h2 className="text-title font-semibold">Meet Qev</h2>
        <p className="mt-1 text-ui text-ink-2">
          A quick walk through Orvel Agent, about a minute: where to ask Qev, see what it's doing, and find everything else.
        </p>
        <div className="mt-4 flex justify-end gap-2">
          <Button kind="ghost" onClick={end}>
            Not now
          </Button>
          <Button kind="primary" onClick={() => setAt(1)}>
            Show me around
          </Button>
        </div>
      </>
    )
  } else if (step) {
    body = (
      <>
        <h2 className="text-title font-semibold">{step.title}</h2>
        <p className="mt-1 text-ui text-ink-2">{step.body}</p>
        {target && <p className="mt-2 text-ui font-medium text-accent-ink">{step.action}</p>}
        <div className="mt-4 flex items-center gap-2">
          <div className="flex flex-1 gap-1" aria-hidden="true">
            {steps.map((s, i) => (
              <span key={s.id} className={`size-1.5 rounded-full ${i === at - 1 ? 'bg-accent' : 'bg-subtle'}`} />
            ))}
          </div>
          {at > 1 && (
            <Button kind="ghost" onClick={() => setAt(at - 1)}>
              Back
            </Button>
          )}
          <Button kind="primary" onClick={() => setAt(at + 1)}>
            Next
          </Button>
        </div>
      </>
    )
  } else {
    body = (
      <>
        <h2 className="text-title font-semibold">You're all set</h2>
        <p className="mt-1 text-ui text-ink-2">
          Ask Qev anything from Home, or say “Hey Qev” near a device. Take this tour again any time from the command palette.
        </p>
        <div className="mt-4 flex justify-end">
          <Button kind="primary" onClick={end}>
            Done
          </Button>
        </div>
      </>
    )
  }

  return (
    <>
      {target ? (
        <div
          aria-hidden="true"
          className="pointer-events-none fixed z-40 rounded-card ring-2 ring-accent shadow-[0_0_0_9999px_rgb(31_27_23/0.45)] transition-all"
          style={{ left: target.left - 6, top: target.top - 6, width: target.width + 12, height: target.height + 12 }}
        />
      ) : (
        <div aria-hidden="true" className="pointer-events-none fixed inset-0 z-40 bg-ink/45" />
      )}
      <div
        ref={card}
        role="dialog"
        aria-label={step ? step.title : at === 0 ? 'Meet Qev' : "You're all set"}
        className="fixed z-50 w-[340px] rounded-panel border border-hairline bg-raised p-4 shadow-xl"
        style={pos}
      >
        <div className="mb-2 flex items-center gap-2">
          <Logo size={20} />
          <span className="flex-1 text-meta text-muted">{step ? `${at} of ${n}` : ''}</span>
          <IconButton label="Skip the tour" icon={X} onClick={end} />
        </div>
        {body}
      </div>
    </>
  )
}
