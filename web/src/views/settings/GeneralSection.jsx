import { useStatus } from '../../data/StatusProvider.jsx'
import { Block, LongText, SettingSelect, SettingSlider } from './controls/index.js'

// Settings › General: the models Qev uses, the owner's standing instructions, computer use.
export default function GeneralSection() {
  const { models } = useStatus()
  return (
    <>
      <Block id="assistant" caption="Assistant" description="Which Claude model Qev uses, and anything it should always keep in mind.">
        <SettingSelect setting="claude_model" label="For voice" help="Fast answers out loud." models={models} />
        <SettingSelect setting="task_model" label="For text" help="Chat, Telegram, background tasks and briefings." models={models} />
        <LongText
          setting="instructions"
          label="Your instructions"
          help="Added to how Qev behaves, on top of its defaults."
          placeholder="Call me Sam. Keep answers short, use metric units, and never book anything before 9 am."
        />
      </Block>
      <Block id="computer-use" caption="Computer use" description="When Qev operates a connected computer for you.">
        <SettingSelect setting="computer_model" label="Model" help="Opus is the most reliable at operating a screen." models={models} />
        <SettingSlider
          setting="computer_max_steps"
          label="Most steps per task"
          help="Qev stops and reports back if a task takes longer than this."
          min={5}
          max={300}
          step={5}
          whole
        />
      </Block>
    </>
  )
}
