import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react'
import { api } from '../lib/request.js'
import { eventStream } from '../lib/eventStream.js'
import { useDevices } from '../lib/eventHooks.js'

const StatusContext = createContext(null)

export function StatusProvider({ initial, children }) {
  const [status, setStatus] = useState(initial)
  const [settings, setSettings] = useState(initial.settings)
  const [system, setSystem] = useState(null)
  const devices = useDevices()
  const loads = useRef(0)
  // One count for refreshes sent and saves answered: a refresh sent before a save's answer
  // came may not hold what that save set, so its settings are not shown over it.
  const ticks = useRef(0)
  const savedAt = useRef(0)

  // A save's answer: the settings the brain now holds.
  const applySaved = useCallback((next) => {
    savedAt.current = ++ticks.current
    setSettings(next)
  }, [])

  // Refreshes overlap (the device event and views); only the newest answer is applied.
  const refreshStatus = useCallback(async () => {
    const n = ++loads.current
    const sentAt = ++ticks.current
    try {
      const next = await api('/api/status')
      if (!next || n !== loads.current) return
      setStatus(next)
      if (sentAt > savedAt.current) setSettings(next.settings)
      eventStream.setDevices(next.devices)
    } catch {
      // The next event or reload tries again; views keep what they show.
    }
  }, [])

  useEffect(() => {
    let live = true
    api('/api/system').then(
      (s) => live && setSystem(s),
      () => live && setSystem(null),
    )
    return () => {
      live = false
    }
  }, [])

  useEffect(() => eventStream.listenDebounced(['device'], refreshStatus, 600), [refreshStatus])
  // Gone (the gate): what is still in flight no longer applies.
  useEffect(
    () => () => {
      loads.current += 1
    },
    [],
  )

  const value = useMemo(() => {
    const options = status.options ?? {}
    return {
      status,
      settings,
      setSettings: applySaved,
      models: options.claude_models ?? {},
      voiceModels: options.voice_models ?? {},
      devices,
      system,
      refreshStatus,
    }
  }, [status, settings, devices, system, refreshStatus, applySaved])

  return <StatusContext.Provider value={value}>{children}</StatusContext.Provider>
}

export const useStatus = () => useContext(StatusContext)
