import { Maximize, Minimize, MousePointer2, Pause, Play } from 'lucide-react'
import { Button } from '../../../ui/Button.jsx'

export function stateText({ conn, fps, size }) {
  let text
  if (conn.state === 'live') text = fps == null ? 'Live' : `Live · ${fps} fps`
  else if (conn.state === 'connecting') text = 'Connecting…'
  else if (conn.state === 'paused') text = 'Paused'
  else text = conn.error || 'Not connected'
  return conn.state === 'live' && size ? `${text} · ${size.w}×${size.h}` : text
}

// State, preset, pause, control and full screen; in the header on a wide screen.
export function LiveToolbar({ live, full, onFull, onControl }) {
  const controlling = live.control !== 'off'
  const canControl = live.conn.state === 'live' || controlling
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      <span className="px-1 text-meta whitespace-nowrap text-muted" data-testid="live-state">
        {stateText(live)}
      </span>
      <select
        aria-label="Picture quality"
        value={live.preset.id}
        onChange={(e) => live.choosePreset(e.target.value)}
        className="no-drag h-8 rounded-control border border-hairline bg-surface px-2 text-ui"
      >
        {live.presets.map((p) => (
          <option key={p.id} value={p.id}>
            {`${p.label} · ${p.fps} fps`}
          </option>
        ))}
      </select>
      <Button kind="ghost" onClick={() => live.setPaused(!live.paused)}>
        {live.paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />}
        {live.paused ? 'Resume' : 'Pause'}
      </Button>
      <Button kind={controlling ? 'accent' : 'secondary'} disabled={!canControl} onClick={onControl}>
        <MousePointer2 size={14} aria-hidden="true" />
        {controlling ? 'Stop control' : 'Control'}
      </Button>
      <Button kind="ghost" onClick={onFull}>
        {full ? <Minimize size={14} aria-hidden="true" /> : <Maximize size={14} aria-hidden="true" />}
        {full ? 'Exit full screen' : 'Full screen'}
      </Button>
    </div>
  )
}
