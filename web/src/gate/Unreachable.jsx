import { Button } from '../ui/Button.jsx'
import { GateFrame } from './GateFrame.jsx'

export function Unreachable({ message, onRetry, onOtherBrain }) {
  return (
    <GateFrame title="Qev is out of reach." subtitle="The brain didn't answer. It may be restarting.">
      {message && (
        <p role="alert" className="rounded-card border border-hairline bg-surface px-3 py-2 text-ui text-ink-2">
          {message}
        </p>
      )}
      <div className="mt-5 flex gap-2">
        <Button kind="primary" onClick={onRetry}>
          Try again
        </Button>
        {onOtherBrain && <Button onClick={onOtherBrain}>Use another brain</Button>}
      </div>
    </GateFrame>
  )
}
