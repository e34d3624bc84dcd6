import { useSingleFlight } from '../../lib/singleFlight.js'
import { useId, useState } from 'react'
import { Markdown } from '../../markdown/Markdown.jsx'
import { errorMessage } from '../../lib/errors.js'
import { toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { segment } from '../../lib/urls.js'
import { Button } from '../../ui/Button.jsx'
import { Field, TextArea, inputClass } from '../../ui/controls.jsx'
import { NEW_BODY, skillProblem, splitTriggers } from './skillText.js'

// Edits one skill, or a new one without `skill`. Saving goes to the name the skill had,
// so a rename is the brain's to make.
export function SkillEditor({ skill, onClose, onSaved }) {
  const ids = [useId(), useId(), useId(), useId()]
  const [form, setForm] = useState(() => ({
    name: skill?.name ?? '',
    description: skill?.description ?? '',
    triggers: skill?.triggers.join(', ') ?? '',
    body: skill ? skill.body : NEW_BODY,
  }))
  const [preview, setPreview] = useState(false)
  const [problem, setProblem] = useState(null)
  const [busy, setBusy] = useState(false)
  const write = useWrites()
  const set = (key) => (e) => setForm((f) => ({ ...f, [key]: e.target.value }))

  const save = useSingleFlight(async (e) => {
    e.preventDefault()
    const p = skillProblem(form)
    setProblem(p)
    if (p || busy) return
    const name = form.name.trim()
    setBusy(true)
    try {
      await write({ method: 'PUT', path: `/api/skills/${segment(skill?.name ?? name)}`, body: { name, description: form.description.trim(), body: form.body, triggers: splitTriggers(form.triggers) } })
      toast(skill ? 'Skill saved' : 'Skill added', { tone: 'ok' })
      onSaved()
    } catch (err) {
      setProblem(errorMessage(err))
      setBusy(false)
    }
  })

  return (
    <form onSubmit={save} aria-label={skill ? `Edit ${skill.name}` : 'New skill'} className="flex flex-col gap-4">
      <Field id={ids[0]} label="Name" help="Short and lowercase, like weekly-review.">
        <input id={ids[0]} value={form.name} onChange={set('name')} className={inputClass} />
      </Field>
      <Field id={ids[1]} label="What it's for" help="One line. Qev reads this to decide when the skill applies.">
        <input id={ids[1]} value={form.description} onChange={set('description')} className={inputClass} />
      </Field>
      <Field id={ids[2]} label="Phrases that bring it up" help="Comma separated.">
        <input id={ids[2]} value={form.triggers} onChange={set('triggers')} placeholder="weekly review, plan my week" className={inputClass} />
      </Field>
      <div className="flex flex-col gap-1">
        <div className="flex items-center justify-between">
          <label htmlFor={ids[3]} className="text-ui font-medium text-ink">
            Procedure
          </label>
          <Button kind="ghost" onClick={() => setPreview((v) => !v)}>
            {preview ? 'Edit' : 'Preview'}
          </Button>
        </div>
        {preview ? (
          <div className="min-h-24 rounded-control border border-hairline px-3 py-2">
            {form.body.trim() ? <Markdown text={form.body} /> : <p className="text-ui text-muted">Nothing written yet.</p>}
          </div>
        ) : (
          <TextArea id={ids[3]} rows={12} minRows={12} value={form.body} onChange={set('body')} className="font-mono text-ui" />
        )}
      </div>
      {problem && (
        <p role="alert" className="text-meta text-danger">
          {problem}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button kind="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button type="submit" kind="primary" busy={busy}>
          {skill ? 'Save skill' : 'Add skill'}
        </Button>
      </div>
    </form>
  )
}
