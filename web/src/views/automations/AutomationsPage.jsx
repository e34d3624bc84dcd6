import { useSearchParams } from 'react-router'
import { Plus } from 'lucide-react'
import { ViewFrame } from '../../shell/ViewFrame.jsx'
import { Button } from '../../ui/Button.jsx'
import { Menu } from '../../ui/Menu.jsx'
import { Segmented } from '../../ui/controls.jsx'
import { RoutinesTab } from './RoutinesTab.jsx'
import { ScheduledTab } from './ScheduledTab.jsx'
import { TasksTab } from './TasksTab.jsx'

const TABS = [
  { value: 'scheduled', label: 'Scheduled' },
  { value: 'routines', label: 'Routines' },
  { value: 'tasks', label: 'Background tasks' },
]

export default function AutomationsPage() {
  const [params, setParams] = useSearchParams()
  const tab = ['routines', 'tasks'].includes(params.get('tab')) ? params.get('tab') : 'scheduled'
  const go = (next) => setParams(next)
  const newItem = (kind) => () => go({ tab: 'scheduled', new: kind })
  const menu = [
    { label: 'Reminder', onSelect: newItem('reminder') },
    { label: 'Alarm', onSelect: newItem('alarm') },
    { label: 'Timer', onSelect: newItem('timer') },
    { label: 'Scheduled task', onSelect: newItem('task') },
    '-',
    { label: 'Routine', onSelect: () => go({ tab: 'routines', new: 'routine' }) },
    { label: 'Background task', onSelect: () => go({ tab: 'tasks', new: '1' }) },
  ]
  // A `new` parameter is handled once, then leaves the address in place.
  const dropNew = () => {
    const next = new URLSearchParams(params)
    next.delete('new')
    setParams(next, { replace: true })
  }
  return (
    <ViewFrame
      title="Automations"
      actions={
        <Menu
          label="New"
          align="end"
          items={menu}
          trigger={(props) => (
            <Button {...props} kind="accent">
              <Plus size={14} aria-hidden="true" />
              New
            </Button>
          )}
        />
      }
    >
      <div className="mb-6">
        <Segmented label="Automations" options={TABS} value={tab} onChange={(t) => go({ tab: t })} />
      </div>
      {tab === 'scheduled' && <ScheduledTab asked={params.get('new')} dropNew={dropNew} />}
      {tab === 'routines' && <RoutinesTab asked={params.get('new')} dropNew={dropNew} />}
      {tab === 'tasks' && <TasksTab asked={params.get('new')} dropNew={dropNew} />}
    </ViewFrame>
  )
}
