import { useEffect, useState } from 'react'
import { AlarmClock } from 'lucide-react'
import { api } from '../lib/request.js'
import { useEvents } from '../lib/eventHooks.js'
import { errorToast } from '../lib/toasts.js'
import { useWrites } from '../lib/writes.js'
import { clock } from '../format/time.js'
import { Button } from '../ui/Button.jsx'

// The client library reads the alarms, from the answer and from the event alike.

function alarmTime(a) {
  const t = a.due ?? a.at
  return a.time || (t > 0 ? clock(t) : '')
}

// The first ringing alarm, with Snooze and Stop.
export function AlarmBanner() {
  const [ringing, setRinging] = useState([])
  const [busy, setBusy] = useState(false)
  const write = useWrites()

  useEffect(() => {
    let live = true
    api('/api/alarms').then((v) => live && setRinging(v), () => {})
    return () => {
      live = false
    }
  }, [])
  useEvents(['alarm'], (m) => setRinging(m.ringing ?? []))

  const alarm = ringing[0]
  if (!alarm) return null

  const act = async (path, body) => {
    setBusy(true)
    try {
      await write({ key: `alarm:${alarm.id}`, path, body })
    } catch (err) {
      errorToast(err, "Couldn't reach the alarm")
    } finally {
      setBusy(false)
    }
  }

  const label = [alarmTime(alarm), alarm.label].filter(Boolean).join(' · ')
  return (
    <div role="alert" className="flex shrink-0 items-center gap-3 bg-accent px-4 py-2 text-on-accent">
      <AlarmClock size={16} aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate text-ui font-medium">{label || 'Alarm'}</span>
      <Button kind="secondary" disabled={busy} onClick={() => act('/api/alarms/snooze', { id: alarm.id, minutes: 9 })}>
        Snooze 9 min
      </Button>
      <Button kind="primary" disabled={busy} onClick={() => act('/api/alarms/stop', { id: alarm.id })}>
        Stop
      </Button>
    </div>
  )
}
