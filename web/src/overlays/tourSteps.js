// The first-run tour: its steps, how it is started, and where its card goes.

export const TOUR_EVENT = 'orvel:tour-start'

export const startTour = () => window.dispatchEvent(new Event(TOUR_EVENT))

const under = (path, base) => path === base || path.startsWith(`${base}/`)

// done(path): the user has done what the step asks.
export const TOUR_STEPS = [
  {
    id: 'composer',
    title: 'Ask Qev anything',
    body: 'Type a question or a job here. Qev answers in a chat you can come back to.',
    action: 'Ask Qev something, or press Next.',
    done: (p) => p.startsWith('/chat/') && p !== '/chat/new',
  },
  {
    id: 'voice',
    title: 'Voice',
    body: 'See what Qev hears and says on your voice devices, and make it announce something.',
    action: 'Open Voice.',
    done: (p) => p === '/voice',
  },
  {
    id: 'computers',
    title: 'Computers',
    body: 'The computers Qev can use for you: watch them live, take over, or give Qev a task on one.',
    action: 'Open Computers.',
    done: (p) => under(p, '/computers'),
  },
  {
    id: 'this-computer',
    title: 'This computer',
    body: 'Let Qev use this computer too, and stop it at any moment.',
    action: 'Open this computer.',
    done: (p) => p.startsWith('/computers/'),
    desktopOnly: true,
    skipIfMissing: true,
  },
  {
    id: 'automations',
    title: 'Automations',
    body: 'Reminders, timers, routines and background tasks: everything Qev does on its own time.',
    action: 'Open Automations.',
    done: (p) => p === '/automations',
  },
  {
    id: 'code',
    title: 'Code',
    body: 'Coding agents at work on your projects, each in its own worktree.',
    action: 'Switch to Code.',
    done: (p) => p === '/code',
  },
  {
    id: 'notes',
    title: 'Notes',
    body: 'Your notes vault, with a daily note that Qev can read and write.',
    action: 'Open Notes.',
    done: (p) => under(p, '/notes'),
  },
  {
    id: 'brain',
    title: 'Your brain and Settings',
    body: 'Which brain this app talks to, and every setting: models, voice, memory, connections and more.',
    action: 'Click it, then Settings, or press Next.',
    done: (p) => under(p, '/settings'),
  },
]

export const tourSteps = (desktop) => TOUR_STEPS.filter((s) => desktop || !s.desktopOnly)

const CARD_W = 340
const EDGE = 12
const GAP = 6 + 12

// The card's top-left corner beside `box` (the target's box, or null for the centre):
// right of it when it fits, else below, else above, kept inside the window.
export function placeCard(box, height, win) {
  const h = height || 220
  if (!box) return { left: Math.max(EDGE, (win.width - CARD_W) / 2), top: Math.max(EDGE, (win.height - h) / 2) }
  let left = box.left
  let top
  if (box.right + GAP + CARD_W <= win.width - EDGE) {
    left = box.right + GAP
    top = box.top
  } else if (box.bottom + GAP + h <= win.height - EDGE) top = box.bottom + GAP
  else top = box.top - GAP - h
  left = Math.max(EDGE, Math.min(left, win.width - CARD_W - EDGE))
  top = Math.max(EDGE, Math.min(top, win.height - h - EDGE))
  return { left, top }
}
