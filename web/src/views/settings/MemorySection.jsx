import { KEYS, usePersisted } from '../../data/storage.js'
import { Segmented } from '../../ui/controls.jsx'
import { ConversationNotes } from './ConversationNotes.jsx'
import { Facts } from './Facts.jsx'

const TABS = [
  { value: 'facts', label: 'Facts' },
  { value: 'notes', label: 'Conversation notes' },
]

// Settings › Memory: facts Qev keeps about the owner, and notes of past conversations.
export default function MemorySection() {
  const [stored, setTab] = usePersisted(KEYS.memoryTab, 'facts')
  const tab = stored === 'notes' ? 'notes' : 'facts'
  return (
    <>
      <p className="mb-4 text-ui text-muted">
        What Qev keeps about you: facts you asked it to remember, and short notes of past conversations.
      </p>
      <div className="mb-6">
        <Segmented label="Memory" options={TABS} value={tab} onChange={setTab} />
      </div>
      {tab === 'facts' ? <Facts /> : <ConversationNotes />}
    </>
  )
}
