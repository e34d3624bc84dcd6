import { useStatus } from '../../data/StatusProvider.jsx'
import { DesktopVoiceCard } from '../../voice/DesktopVoiceCard.jsx'
import { Block, LongText, SettingSelect, SettingSlider } from './controls/index.js'
import { VoicePicker } from './VoicePicker.jsx'

// Turn-taking timings: [setting, label, help, min, max, step, unit].
const TIMINGS = [
  ['follow_up_seconds', 'Keep listening after a reply', 'How long Qev waits for a follow-up before it goes back to sleep.', 2, 30, 1, 's'],
  [
    'max_turn_wait_seconds',
    'Pause before answering',
    'Longest pause Qev allows when you might not be finished. Longer suits slow thinkers.',
    0.5,
    3,
    0.1,
    's',
  ],
  ['memory_minutes', 'Remember the conversation for', 'Within this time, Qev picks up where you left off.', 0, 240, 5, 'min'],
]

// Settings › Voice: on the desktop the card of this computer's voice client comes first.
export default function VoiceSection() {
  const { voiceModels } = useStatus()
  return (
    <>
      <div className="mb-10 empty:hidden">
        <DesktopVoiceCard />
      </div>
      <Block id="voice" caption="Voice" description="How Qev sounds, and how it takes turns in a conversation.">
        <VoicePicker />
        <SettingSelect
          setting="voice_model"
          label="Voice engine"
          help="Faster engines answer sooner; richer ones sound more natural."
          models={voiceModels}
        />
        {TIMINGS.map(([setting, label, help, min, max, step, unit]) => (
          <SettingSlider key={setting} setting={setting} label={label} help={help} min={min} max={max} step={step} unit={unit} />
        ))}
        <LongText
          setting="stop_phrases"
          label="Phrases that end a conversation"
          help="Comma separated. Said on their own, Qev stops and goes to sleep."
          rows={3}
        />
      </Block>
    </>
  )
}
