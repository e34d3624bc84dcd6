import { useState } from 'react'
import { compactCount, count, money } from '../../../format/numbers.js'
import { CHART, barPath, bars, dayLong, dayTick, gridLines, labelledDay, scaleTop, tipLeft } from '../usageChart.js'

const pct = (v, of) => `${(v / of) * 100}%`

// The labels are text of the page over the drawing, so that they keep their size however
// narrow the chart is drawn. The scale's stand in the left margin on their lines, clear of
// the days' below, and may reach past the drawing's edge into the room the chart keeps.
function Ticks({ top, shapes, days }) {
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 text-caption leading-none text-faint">
      {gridLines(top).map((g) => (
        <span
          key={g.value}
          data-testid="usage-tick"
          className="absolute -translate-y-full pb-px whitespace-nowrap"
          style={{ top: pct(g.y, CHART.height), right: pct(CHART.width - CHART.left + 6, CHART.width) }}
        >
          {g.value === 0 ? '$0' : money(g.value)}
        </span>
      ))}
      {shapes.map(
        (b, i) =>
          labelledDay(i, days.length) && (
            <span
              key={days[i].day ?? i}
              data-testid="usage-tick"
              className="absolute -translate-x-1/2 pt-1 whitespace-nowrap"
              style={{ top: pct(CHART.height - CHART.bottom, CHART.height), left: pct(b.centre, CHART.width) }}
            >
              {dayTick(days[i].day)}
            </span>
          ),
      )}
    </div>
  )
}

// Cost per day as bars; pointing at or focusing a day shows its figures.
export function UsageChart({ days }) {
  const [active, setActive] = useState(null)
  const top = scaleTop(Math.max(0, ...days.map((d) => Number(d.cost) || 0)))
  const shapes = bars(days, top)
  const shown = active !== null && days[active] ? days[active] : null
  return (
    <div className="relative pt-2 pb-2 pl-6 wide:pl-2" data-testid="usage-chart" onMouseLeave={() => setActive(null)}>
      <div className="relative">
        <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} className="block w-full" role="img" aria-label="Cost per day">
          {gridLines(top).map((g) => (
            <line key={g.value} x1={CHART.left} x2={CHART.width - CHART.right} y1={g.y} y2={g.y} className="stroke-hairline" />
          ))}
          {shapes.map((b, i) => (
            <g
              key={days[i].day ?? i}
              tabIndex={0}
              role="img"
              aria-label={`${dayLong(days[i].day)}: ${money(days[i].cost)}`}
              data-testid="usage-day"
              onMouseEnter={() => setActive(i)}
              onFocus={() => setActive(i)}
              onBlur={() => setActive(null)}
              className="outline-none"
            >
              <rect x={b.slotX} y={CHART.top} width={b.slot} height={CHART.height - CHART.top - CHART.bottom} fill="transparent" />
              {b.height > 0 && (
                <path
                  d={barPath(b)}
                  className={active === i ? 'fill-accent' : 'fill-ink-2'}
                  opacity={active !== null && active !== i ? 0.55 : 1}
                />
              )}
            </g>
          ))}
        </svg>
        <Ticks top={top} shapes={shapes} days={days} />
        {shown && (
          <div
            role="tooltip"
            className="pointer-events-none absolute top-0 -translate-x-1/2 rounded-control bg-ink px-2.5 py-1.5 text-meta text-surface shadow"
            style={{ left: `${tipLeft(shapes[active].centre)}%` }}
          >
            <p className="font-medium">{dayLong(shown.day)}</p>
            <p>{money(shown.cost)}</p>
            <p className="opacity-80">
              {count(shown.calls)} calls · {compactCount(shown.tokens)} tokens
            </p>
          </div>
        )}
      </div>
    </div>
  )
}
