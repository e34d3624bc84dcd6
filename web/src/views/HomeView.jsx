import { useStatus } from '../data/StatusProvider.jsx'
import { useLists } from '../data/ListsProvider.jsx'
import { ViewFrame } from '../shell/ViewFrame.jsx'

export function greeting(hour) {
  if (hour < 5) return 'Good night'
  if (hour < 12) return 'Good morning'
  if (hour < 18) return 'Good afternoon'
  return 'Good evening'
}

export function ownerFirstName(system) {
  const owner = system?.owner
  const name = typeof owner === 'string' ? owner : typeof owner?.name === 'string' ? owner.name : ''
  return name.trim().split(/\s+/)[0] ?? ''
}

export default function HomeView() {
  const { system } = useStatus()
  const { needsYou } = useLists()
  const first = ownerFirstName(system)
  const n = needsYou.length
  return (
    <ViewFrame title="Home">
      <p className="text-meta font-medium tracking-wide text-faint uppercase">Today</p>
      <h2 className="mt-1 text-[28px] font-semibold tracking-tight" data-testid="greeting">
        {greeting(new Date().getHours())}
        {first ? `, ${first}` : ''}.
      </h2>
      <p className="mt-1 text-body text-muted">
        {n ? `${n} ${n === 1 ? 'thing needs' : 'things need'} you.` : 'All quiet. Nothing needs you.'}
      </p>
    </ViewFrame>
  )
}
