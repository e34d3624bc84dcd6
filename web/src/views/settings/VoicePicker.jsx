import { useEffect, useId, useRef, useState } from 'react'
import { Pause, Play } from 'lucide-react'
import { isWebLink } from '../../lib/external.js'
import { useResource } from '../../lib/resource.js'
import { toast } from '../../lib/toasts.js'
import { Button } from '../../ui/Button.jsx'
import { Field, inputClass } from '../../ui/controls.jsx'
import { useSettings } from './controls/index.js'

// The ElevenLabs voice Qev speaks with; choosing saves at once, with a preview to listen to.
export function VoicePicker() {
  const id = useId()
  const { settings, save } = useSettings()
  const { data, error } = useResource('/api/voices')
  const voices = data ?? []
  const current = typeof settings.voice_id === 'string' ? settings.voice_id : ''
  const chosen = voices.find((v) => v.id === current)
  // Until the list is in (or when it lacks the saved voice) the saved id still shows.
  const listed = chosen ? voices : [{ id: current, name: 'Current voice' }, ...voices]
  // The sample comes from an outside service: only a web address is played.
  const preview = typeof chosen?.preview === 'string' && isWebLink(chosen.preview) ? chosen.preview : null
  const audio = useRef(null)
  const [playing, setPlaying] = useState(false)

  const stop = () => {
    audio.current?.pause()
    audio.current = null
    setPlaying(false)
  }
  // Leaving the page stops playback.
  useEffect(() => () => audio.current?.pause(), [])

  const play = () => {
    if (!preview) return toast('No preview for this voice')
    stop()
    const a = new Audio(preview)
    audio.current = a
    const ended = () => {
      if (audio.current === a) stop()
    }
    a.onended = ended
    a.onerror = ended
    setPlaying(true)
    a.play().catch(ended)
  }

  const choose = (next) => {
    stop()
    save({ voice_id: next })
  }

  const help = error ? "Couldn't load the voice list from ElevenLabs." : typeof chosen?.description === 'string' ? chosen.description : undefined
  return (
    <Field id={id} label="Voice" help={help}>
      <div className="flex items-center gap-2">
        <select id={id} value={current} onChange={(e) => choose(e.target.value)} className={inputClass}>
          {listed.map((v) => (
            <option key={v.id} value={v.id}>
              {typeof v.name === 'string' && v.name ? v.name : v.id}
            </option>
          ))}
        </select>
        {/* Without a preview the button looks disabled yet still says why when pressed. */}
        <Button aria-disabled={!preview} className={preview ? '' : 'opacity-50'} onClick={playing ? stop : play}>
          {playing ? <Pause size={14} aria-hidden="true" /> : <Play size={14} aria-hidden="true" />}
          {playing ? 'Stop' : 'Preview'}
        </Button>
      </div>
    </Field>
  )
}
