import { useState } from 'react'
import { useStatus } from '../../data/StatusProvider.jsx'
import { KEYS, usePersisted } from '../../data/storage.js'
import { compactCount, count, money, percent } from '../../format/numbers.js'
import { modelLabel } from '../../format/text.js'
import { useResource } from '../../lib/resource.js'
import { Button } from '../../ui/Button.jsx'
import { Segmented } from '../../ui/controls.jsx'
import { EmptyState } from '../../ui/EmptyState.jsx'
import { Block } from './controls/Block.jsx'
import { Loaded } from './parts/Loaded.jsx'
import { UsageChart } from './parts/UsageChart.jsx'
import { channelLabel, dayLong, hitRate } from './usageChart.js'

const RANGES = [
  { value: '7', label: '7 days' },
  { value: '30', label: '30 days' },
  { value: '90', label: '90 days' },
]

const rows = (v) => v ?? []

export default function UsageSection() {
  const [stored, setDays] = usePersisted(KEYS.usageDays, '30')
  const days = RANGES.some((r) => r.value === stored) ? stored : '30'
  const usage = useResource('/api/usage', { days })
  const { models } = useStatus()
  const [asTable, setAsTable] = useState(false)

  return (
    <>
      <div className="mb-6 flex flex-wrap items-center gap-3">
        <p className="min-w-0 flex-1 text-ui text-muted">What Qev spends on Claude and ElevenLabs, by day, model and where it was used.</p>
        <Segmented label="Period" options={RANGES} value={days} onChange={setDays} />
      </div>
      <Loaded resource={usage} what="usage">
        {(u) => {
          const perDay = rows(u.days)
          const rate = hitRate(rows(u.models))
          return (
            <>
              <div className="mb-10 grid grid-cols-2 gap-3 wide:grid-cols-4">
                <Figure label="Estimated cost" value={money(u.total_cost)} sub={`last ${days} days`} />
                <Figure label="Tokens" value={compactCount(u.total_tokens)} sub={`${count(u.total_calls)} calls`} />
                <Figure label="Cache hit rate" value={rate === null ? '–' : percent(rate)} sub="cache reads ÷ all input" />
                <Figure label="Voice characters" value={compactCount(u.tts_characters)} sub="spoken by ElevenLabs" />
              </div>
              <Block id="per-day" caption="Cost per day">
                {!(Number(u.total_calls) > 0) ? (
                  <EmptyState title="No usage in this period" text="Costs show up here as soon as Qev starts answering." />
                ) : (
                  <>
                    <Button kind="ghost" className="self-end" onClick={() => setAsTable((t) => !t)}>
                      {asTable ? 'Show chart' : 'Show table'}
                    </Button>
                    {asTable ? (
                      <Table
                        label="Cost per day"
                        head={['Day', 'Calls', 'Tokens', 'Cost']}
                        rows={[...perDay].reverse().map((d) => ({
                          key: d.day,
                          muted: !(Number(d.calls) > 0),
                          cells: [dayLong(d.day), count(d.calls), compactCount(d.tokens), money(d.cost)],
                        }))}
                      />
                    ) : (
                      <UsageChart days={perDay} />
                    )}
                  </>
                )}
              </Block>
              <Block id="by-model" caption="By model">
                <Table
                  label="By model"
                  head={['Model', 'Calls', 'In', 'Out', 'Cache read', 'Cache write', 'Hit rate', 'Cost']}
                  rows={rows(u.models).map((m) => {
                    const r = hitRate([m])
                    return {
                      key: m.model,
                      cells: [modelLabel(m.model, models), count(m.calls), compactCount(m.in), compactCount(m.out), compactCount(m.cr), compactCount(m.cw), r === null ? '–' : percent(r), money(m.cost)],
                    }
                  })}
                />
              </Block>
              <Block id="by-channel" caption="By channel">
                <Table
                  label="By channel"
                  head={['Where', 'Calls', 'Tokens', 'Cost']}
                  rows={rows(u.channels).map((c) => ({ key: c.channel, cells: [channelLabel(c.channel), count(c.calls), compactCount(c.tokens), money(c.cost)] }))}
                />
              </Block>
              {typeof u.note === 'string' && u.note && <p className="text-meta text-muted">{u.note}</p>}
            </>
          )
        }}
      </Loaded>
    </>
  )
}

function Figure({ label, value, sub }) {
  return (
    <div className="rounded-panel border border-hairline bg-surface p-3">
      <p className="text-meta text-muted">{label}</p>
      <p className="text-title font-semibold text-ink tabular-nums">{value}</p>
      <p className="text-meta text-faint">{sub}</p>
    </div>
  )
}

function Table({ label, head, rows: body }) {
  if (body.length === 0) return <p className="text-ui text-muted">No calls yet.</p>
  return (
    // Wider than a phone: the keyboard can reach it to scroll.
    <div className="overflow-x-auto" tabIndex={0} role="region" aria-label={label}>
      <table aria-label={label} className="w-full text-ui tabular-nums">
        <thead>
          <tr className="text-left text-meta text-muted">
            {head.map((h, i) => (
              <th key={h} className={`py-1.5 font-medium ${i ? 'pl-3 text-right' : ''}`}>
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {body.map((r, n) => (
            <tr key={`${r.key}-${n}`} className={`border-t border-hairline ${r.muted ? 'text-faint' : 'text-ink'}`}>
              {r.cells.map((c, i) => (
                <td key={i} className={`py-1.5 ${i ? 'pl-3 text-right' : ''}`}>
                  {c}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  )
}
