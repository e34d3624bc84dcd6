import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { useResource } from '../../lib/resource.js'
import { segment } from '../../lib/urls.js'
import { IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { Trash2 } from 'lucide-react'
import { plural } from '../../format/index.js'

const DESCRIPTION = "Voices Qev recognises, so it knows who's talking and can answer each person in their own way."

// Settings › People: the voice profiles the brain has enrolled.
export default function PeopleSection() {
  const { data, error, loading, refresh, mutate } = useResource('/api/voice-profiles')
  const write = useWrites()
  const profiles = data ?? []

  const forget = async (name) => {
    const ok = await confirm({
      title: `Forget ${name}'s voice?`,
      body: "Qev won't recognise them any more until they enrol again.",
      confirm: 'Forget voice',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/voice-profiles/${segment(name)}` })
      mutate((list) => list?.filter((p) => p.name !== name))
      toast(`Forgot ${name}'s voice`, { tone: 'ok' })
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
  }

  return (
    <>
      <p className="mb-6 text-ui text-muted">{DESCRIPTION}</p>
      {error ? (
        <LoadError what="voice profiles" error={error} onRetry={refresh} />
      ) : loading && !data ? (
        <Skeleton lines={3} label="Loading voice profiles" />
      ) : !profiles.length ? (
        <EmptyState
          title="Qev knows no voices yet."
          text="To enrol, a person says the wake phrase and asks Qev to learn their voice. Qev then listens to the next few sentences and saves a profile."
        />
      ) : (
        <section aria-label="Voice profiles">
          <h2 className="mb-2 text-meta font-semibold uppercase tracking-wide text-faint">{plural(profiles.length, 'voice')}</h2>
          <ul className="divide-y divide-hairline rounded-card border border-hairline">
            {profiles.map((p) => (
              <li key={p.name} className="flex items-center gap-3 px-4 py-3">
                <span aria-hidden="true" className="flex size-8 items-center justify-center rounded-full bg-sunken text-ui font-semibold text-ink-2">
                  {p.name.trim().charAt(0).toUpperCase() || '?'}
                </span>
                <div className="min-w-0 flex-1">
                  <p className="truncate text-body font-medium">{p.name}</p>
                  <p className="text-meta text-muted">{plural(Number(p.samples) || 0, 'sample')}</p>
                </div>
                <IconButton label={`Forget ${p.name}'s voice`} icon={Trash2} size={14} onClick={() => forget(p.name)} />
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  )
}
