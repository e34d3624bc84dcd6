import { useCallback, useEffect, useRef, useState } from 'react'
import { apiPath, socketUrl } from '../../../lib/urls.js'
import { errorToast, toast } from '../../../lib/toasts.js'
import { KEYS, usePersisted } from '../../../data/storage.js'
import { createLiveSession } from './liveSession.js'
import { PRESETS, presetFor, presetSettings } from './presets.js'

function usePageVisible() {
  const read = () => typeof document === 'undefined' || document.visibilityState !== 'hidden'
  const [visible, setVisible] = useState(read)
  useEffect(() => {
    const update = () => setVisible(read())
    document.addEventListener('visibilitychange', update)
    return () => document.removeEventListener('visibilitychange', update)
  }, [])
  return visible
}

// The state of one computer's live view and what its toolbar and screen act on.
// computer: the brain's record; name: how the texts call it.
export function useLive(computer, name) {
  const id = computer.id
  const online = computer.online === true
  const [storedPreset, setStoredPreset] = usePersisted(KEYS.livePreset, 'balanced')
  const preset = presetFor(storedPreset)
  const presetRef = useRef(preset)
  presetRef.current = preset
  const [userPaused, setUserPaused] = useState(false)
  const visible = usePageVisible()
  const [conn, setConn] = useState({ state: 'connecting', error: '' })
  const [control, setControl] = useState('off')
  const [size, setSize] = useState(null)
  const [fps, setFps] = useState(null)
  const [hasPicture, setHasPicture] = useState(false)
  const canvas = useRef(null)
  const session = useRef(null)
  const drawn = useRef(0)
  const nameRef = useRef(name)
  nameRef.current = name

  const running = !userPaused && visible && online

  // A new computer starts with a blank screen.
  useEffect(() => {
    setHasPicture(false)
    setSize(null)
    setControl('off')
  }, [id])

  useEffect(() => {
    setFps(null)
    if (!running) {
      setConn(online ? { state: 'paused', error: '' } : { state: 'error', error: `${nameRef.current} is offline` })
      setControl((c) => (c === 'asking' || c === 'granted' ? 'off' : c))
      return undefined
    }
    drawn.current = 0
    let seconds = 0
    const s = createLiveSession({
      url: () => socketUrl(apiPath`/api/computers/${id}/live`, presetSettings(presetRef.current)),
      on: {
        status: (state, error = '') => {
          setConn({ state, error })
          if (state !== 'live') setFps(null)
        },
        meta: ({ width, height }) => setSize({ w: width, h: height }),
        dropped: () => setControl((c) => (c === 'asking' || c === 'granted' ? 'off' : c)),
        control: (state, detail) => {
          if (state === 'denied') {
            setControl('off')
            toast(detail || `${nameRef.current} didn't allow control`, { tone: 'error' })
          } else {
            setControl((c) => (c === 'off' ? c : state))
          }
        },
        picture: (bitmap) => {
          const c = canvas.current
          if (!c) return bitmap.close?.()
          if (c.width !== bitmap.width || c.height !== bitmap.height) {
            c.width = bitmap.width
            c.height = bitmap.height
            setSize({ w: bitmap.width, h: bitmap.height })
          }
          c.getContext('2d')?.drawImage(bitmap, 0, 0)
          bitmap.close?.()
          drawn.current += 1
          setHasPicture(true)
        },
      },
    })
    session.current = s
    s.start()
    // Frames drawn in the last second.
    const tick = setInterval(() => {
      seconds += 1
      setFps((prev) => (seconds >= 1 ? drawn.current : prev))
      drawn.current = 0
    }, 1000)
    return () => {
      clearInterval(tick)
      s.stop()
      if (session.current === s) session.current = null
    }
  }, [id, running, online])

  const send = useCallback((message) => session.current?.send(message), [])

  const choosePreset = useCallback(
    (next) => {
      const p = presetFor(next)
      setStoredPreset(p.id)
      send({ type: 'settings', ...presetSettings(p) })
    },
    [setStoredPreset, send],
  )

  const startControl = useCallback(() => {
    if (computer.allow_control !== true) {
      errorToast('Remote control is off for this computer. Turn it on in its settings.')
      return false
    }
    setControl('on')
    return true
  }, [computer.allow_control])

  return {
    id,
    name,
    preset,
    presets: PRESETS,
    choosePreset,
    paused: userPaused,
    setPaused: setUserPaused,
    hidden: !visible,
    conn,
    control,
    setControl,
    startControl,
    size,
    fps,
    hasPicture,
    canvas,
    send,
    allowControl: computer.allow_control === true,
  }
}
