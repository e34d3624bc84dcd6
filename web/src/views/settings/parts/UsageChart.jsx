import { useState } from 'react'
import { compactCount, count, money } from '../../../format/numbers.js'
import { CHART, barPath, bars, dayLong, dayTick, gridLines, labelledDay, scaleTop, tipLeft } from '../usageChart.js'

// Cost per day as bars; pointing at or focusing a day shows its figures.
export function UsageChart({ days }) {
  const [active, setActive] = useState(null)
  const top = scaleTop(Math.max(0, ...days.map((d) => Number(d.cost) || 0)))
  const shapes = bars(days, top)
  const shown = active !== null && days[active] ? days[active] : null
  return (
    <div className="relative" onMouseLeave={() => setActive(null)}>
      <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} className="w-full" role="img" aria-label="Cost per day">
        {gridLines(top).map((g) => (
          <g key={g.value}>
            <line x1={CHART.left} x2={CHART.width - CHART.right} y1={g.y} y2={g.y} className="stroke-hairline" />
            <text x={CHART.left - 6} y={g.y + 4} textAnchor="end" className="fill-faint text-[11px]">
              {g.value === 0 ? '$0' : money(g.value)}
            </text>
          </g>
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
            {labelledDay(i, days.length) && (
              <text x={b.centre} y={CHART.height - 8} textAnchor="middle" className="fill-faint text-[11px]">
                {dayTick(days[i].day)}
              </text>
            )}
          </g>
        ))}
      </svg>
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
  )
}
