import { Link } from 'react-router'
import { useStatus } from '../data/StatusProvider.jsx'
import { useLists } from '../data/ListsProvider.jsx'
import { useNow } from '../lib/timing.js'
import { chatPlace } from '../nav/places.js'
import { comingLabel, dayLabel, duration } from '../format/time.js'
import { stripMarkdown } from '../format/text.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { HomeComposer } from '../home/HomeComposer.jsx'
import { NeedsYou } from '../home/NeedsYou.jsx'
import { useWrites } from '../lib/writes.js'
import { comingUp, greetingLine, statusLine } from '../home/homeText.js'

function Section({ title, children }) {
  return (
    <section className="mt-8" aria-label={title}>
      <h3 className="mb-2 text-caption font-medium tracking-wide text-faint uppercase">{title}</h3>
      {children}
    </section>
  )
}

const rowClass = 'flex items-center gap-3 px-4 py-2.5 hover:bg-hover'
const listClass = 'flex flex-col divide-y divide-hairline overflow-hidden rounded-card border border-hairline bg-surface'

export default function HomeView() {
  const { system, devices } = useStatus()
  const { needsYou, inProgress, schedule, chats, loaded } = useLists()
  const now = useNow(15000)
  const coming = comingUp(schedule, now)
  // Home's answers outlive the item they answer, which goes once the brain has it.
  const write = useWrites()
  const recent = [...chats].sort((a, b) => (Number(b.updated) || 0) - (Number(a.updated) || 0)).slice(0, 5)

  return (
    <ViewFrame title="Home">
      <p className="text-meta font-medium tracking-wide text-faint uppercase">Today</p>
      <h2 className="mt-1 text-[28px] font-semibold tracking-tight" data-testid="greeting">
        {greetingLine(new Date().getHours(), system)}
      </h2>
      <p className="mt-1 text-body text-muted" data-testid="status-line">
        {statusLine({ needsYou, inProgress, devices })}
      </p>
      <div className="mt-5">
        <HomeComposer suggest={loaded.chats && chats.length === 0} />
      </div>

      {needsYou.length > 0 && (
        <Section title="Needs you">
          <NeedsYou items={needsYou} write={write} />
        </Section>
      )}

      {inProgress.length > 0 && (
        <Section title="In progress">
          <ul className={listClass}>
            {inProgress.map((item) => (
              <li key={item.key}>
                <Link to={item.to} className={rowClass}>
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-body text-ink">{item.title}</p>
                    <p className="truncate text-meta text-muted">{item.detail}</p>
                  </div>
                  {Number.isFinite(Number(item.since)) && item.since != null && (
                    <span className="shrink-0 text-meta text-faint">{duration(now - Number(item.since))}</span>
                  )}
                </Link>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {coming.length > 0 && (
        <Section title="Coming up">
          <ul className={listClass}>
            {coming.map(({ item, due }, i) => (
              <li key={item.id ?? i}>
                <Link to="/automations?tab=scheduled" className={rowClass}>
                  <span className="w-36 shrink-0 text-meta text-muted">{due != null ? comingLabel(due, now) : item.when}</span>
                  <span className="min-w-0 flex-1 truncate text-body text-ink">{item.what || item.kind}</span>
                  <span className="shrink-0 text-meta text-faint">{item.kind}</span>
                </Link>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {recent.length > 0 && (
        <Section title="Recent chats">
          <ul className={listClass}>
            {recent.map((c) => (
              <li key={c.id}>
                <Link to={chatPlace(c.id)} className={rowClass}>
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-body text-ink">{c.title || 'Untitled chat'}</p>
                    <p className="truncate text-meta text-muted">{stripMarkdown(c.preview) || 'No messages yet'}</p>
                  </div>
                  {Number.isFinite(Number(c.updated)) && <span className="shrink-0 text-meta text-faint">{dayLabel(Number(c.updated), now)}</span>}
                </Link>
              </li>
            ))}
          </ul>
        </Section>
      )}
    </ViewFrame>
  )
}
