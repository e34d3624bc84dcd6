import { useEffect, useId, useState } from 'react'
import { Pencil, Trash2 } from 'lucide-react'
import { errorMessage } from '../../lib/errors.js'
import { useResource } from '../../lib/resource.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { Button, IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Modal } from '../../ui/Modal.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { Field, TextArea, inputClass } from '../../ui/controls.jsx'
import { GroupHeading, Section } from './Section.jsx'

export function RoutinesTab({ asked, dropNew }) {
  const res = useResource('/api/routines')
  const write = useWrites()
  const [dialog, setDialog] = useState(null) // {routine} or {} for a new one
  const routines = res.data ?? null

  useEffect(() => {
    if (!asked) return
    if (asked === 'routine') setDialog({})
    dropNew()
  }, [asked])

  const remove = async (r) => {
    const ok = await confirm({ title: 'Delete this routine?', body: `“${r.phrase}” will stop doing anything.`, confirm: 'Delete', danger: true })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/routines/${encodeURIComponent(r.id)}` })
      res.mutate((list) => list?.filter((x) => x.id !== r.id))
      toast('Routine deleted')
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
  }

  let body
  if (res.error) body = <LoadError what="routines" error={res.error} onRetry={res.refresh} />
  else if (!routines) body = <Skeleton lines={3} label="Loading routines" />
  else if (!routines.length)
    body = (
      <EmptyState
        title="No routines yet. Teach Qev a phrase."
        action={<Button onClick={() => setDialog({})}>Create a routine</Button>}
        text="For example: when you say “goodnight”, turn off the TV and set the bedroom to 22. You can also set one up by voice: “Hey Qev, when I say goodnight…”."
      />
    )
  else
    body = (
      <>
        <GroupHeading>{`${routines.length} ${routines.length === 1 ? 'routine' : 'routines'}`}</GroupHeading>
        <ul className="flex flex-col divide-y divide-hairline">
          {routines.map((r) => (
            <li key={r.id} className="flex items-start gap-2 py-2.5">
              <div className="min-w-0 flex-1">
                <p className="text-body font-medium">{`“${r.phrase}”`}</p>
                <p className="text-ui text-muted">{r.instructions}</p>
              </div>
              <IconButton label={`Edit “${r.phrase}”`} icon={Pencil} onClick={() => setDialog({ routine: r })} />
              <IconButton label={`Delete “${r.phrase}”`} icon={Trash2} onClick={() => remove(r)} />
            </li>
          ))}
        </ul>
      </>
    )

  return (
    <Section title="Routines" description="A phrase you say, and what Qev does when it hears it. Qev carries out the steps with its usual tools.">
      {body}
      {dialog && (
        <RoutineDialog
          routine={dialog.routine}
          onClose={() => setDialog(null)}
          onDone={() => {
            setDialog(null)
            res.refresh()
          }}
        />
      )}
    </Section>
  )
}

function RoutineDialog({ routine, onClose, onDone }) {
  const [phrase, setPhrase] = useState(routine?.phrase ?? '')
  const [instructions, setInstructions] = useState(routine?.instructions ?? '')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const write = useWrites()
  const phraseId = useId()
  const doesId = useId()

  const save = async () => {
    const body = { phrase: phrase.trim(), instructions: instructions.trim() }
    if (!body.phrase || !body.instructions) return setError('Fill in both the phrase and what Qev should do.')
    setBusy(true)
    setError('')
    try {
      if (routine) await write({ method: 'PUT', path: `/api/routines/${encodeURIComponent(routine.id)}`, body })
      else await write({ path: '/api/routines', body })
    } catch (err) {
      setBusy(false)
      return setError(errorMessage(err))
    }
    toast(routine ? 'Routine saved' : 'Routine created', { tone: 'ok' })
    onDone()
  }

  return (
    <Modal
      title={routine ? 'Edit routine' : 'New routine'}
      onClose={onClose}
      onSubmit={save}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" kind="primary" busy={busy}>
            {routine ? 'Save' : 'Create routine'}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <Field label="When I say" id={phraseId} help="Qev also understands it when you say it a little differently.">
          <input id={phraseId} className={inputClass} placeholder="goodnight" maxLength={200} value={phrase} onChange={(e) => setPhrase(e.target.value)} autoFocus />
        </Field>
        <Field label="Qev does this" id={doesId} help="Plain words, as you'd tell a person. Be specific about rooms and amounts." error={error}>
          <TextArea
            id={doesId}
            rows={4}
            minRows={4}
            maxLength={4000}
            placeholder="Turn off the TV and the living room lights, set the bedroom to 22, and tell me tomorrow's first meeting."
            value={instructions}
            onChange={(e) => setInstructions(e.target.value)}
          />
        </Field>
      </div>
    </Modal>
  )
}
