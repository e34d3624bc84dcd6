import { useState } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { useResource } from '../../lib/resource.js'
import { errorToast, toast } from '../../lib/toasts.js'
import { useWrites } from '../../lib/writes.js'
import { segment } from '../../lib/urls.js'
import { Button, IconButton } from '../../ui/Button.jsx'
import { EmptyState, LoadError } from '../../ui/EmptyState.jsx'
import { Pill } from '../../ui/Pill.jsx'
import { Skeleton } from '../../ui/Skeleton.jsx'
import { confirm } from '../../ui/confirm.jsx'
import { SkillEditor } from './SkillEditor.jsx'
import { archivedCount, origin, tidyText, usageLine } from './skillText.js'

const NEW = '\u0000new' // the open editor of a skill not yet saved

// Settings › Skills: procedures Qev follows, built in, the owner's, and its own.
export default function SkillsSection() {
  const { data, error, loading, refresh: load } = useResource('/api/skills', { archived: 'true' })
  const [open, setOpen] = useState(null) // the name whose editor shows, or NEW
  const [tidying, setTidying] = useState(false)
  const write = useWrites()
  const skills = data ?? []
  const live = skills.filter((s) => !s.archived)
  const archived = skills.filter((s) => s.archived)

  // Any reload closes the editor.
  const refresh = () => {
    setOpen(null)
    return load()
  }

  const tidy = async () => {
    setTidying(true)
    try {
      const answer = await write({ path: '/api/skills/curate' })
      toast(tidyText(archivedCount(answer)), { tone: 'ok' })
      await refresh()
    } catch (err) {
      errorToast(err, "Couldn't tidy up")
    }
    setTidying(false)
  }

  const remove = async (skill) => {
    const ok = await confirm({
      title: `Delete ${skill.name}?`,
      body: 'Qev stops following this procedure.',
      confirm: 'Delete skill',
      danger: true,
    })
    if (!ok) return
    try {
      await write({ method: 'DELETE', path: `/api/skills/${segment(skill.name)}` })
      toast('Skill deleted', { tone: 'ok' })
      refresh()
    } catch (err) {
      errorToast(err, "Couldn't delete")
    }
  }

  const rows = (list) => (
    <ul className="divide-y divide-hairline rounded-card border border-hairline">
      {list.map((s) => (
        <li key={s.name}>
          <SkillRow skill={s} onOpen={() => setOpen(open === s.name ? null : s.name)} onDelete={() => remove(s)} />
          {open === s.name && (
            <div className="border-t border-hairline p-4">
              <SkillEditor skill={s} onClose={() => setOpen(null)} onSaved={refresh} />
            </div>
          )}
        </li>
      ))}
    </ul>
  )

  let body
  if (error) body = <LoadError what="skills" error={error} onRetry={refresh} />
  else if (loading && !data) body = <Skeleton lines={4} label="Loading skills" />
  else {
    body = (
      <>
        {live.length ? (
          rows(live)
        ) : (
          <EmptyState title="No skills yet." text="Add one, or let Qev write its own as it learns how you like things done." />
        )}
        {archived.length > 0 && (
          <details className="mt-6">
            <summary className="cursor-default text-meta font-semibold uppercase tracking-wide text-faint">Archived · {archived.length}</summary>
            <div className="mt-2">{rows(archived)}</div>
          </details>
        )}
      </>
    )
  }

  return (
    <>
      <p className="mb-4 text-ui text-muted">
        Procedures Qev follows for things it does often. Some come built in, some are yours, and Qev writes new ones after it works
        out how to do something well.
      </p>
      <div className="mb-6 flex gap-2">
        <Button busy={tidying} onClick={tidy} title="Archive skills that haven't been used in a long time">
          Tidy up
        </Button>
        <Button kind="accent" onClick={() => setOpen(NEW)}>
          <Plus size={14} aria-hidden="true" />
          New skill
        </Button>
      </div>
      {open === NEW && (
        <div className="mb-6 rounded-card border border-hairline p-4">
          <SkillEditor onClose={() => setOpen(null)} onSaved={refresh} />
        </div>
      )}
      {body}
    </>
  )
}

function SkillRow({ skill, onOpen, onDelete }) {
  const o = origin(skill.created_by)
  return (
    <div className="flex items-start gap-3 px-4 py-3 hover:bg-hover" data-testid="skill-row">
      <button type="button" onClick={onOpen} className="min-w-0 flex-1 text-left">
        <span className="flex flex-wrap items-center gap-2">
          <span className="text-body font-medium">{skill.name}</span>
          {o.label && <Pill tone={o.tone}>{o.label}</Pill>}
        </span>
        {typeof skill.description === 'string' && <span className="block text-ui text-ink-2">{skill.description}</span>}
        <span className="block text-meta text-muted">{usageLine(skill)}</span>
      </button>
      <IconButton label={`Delete ${skill.name}`} icon={Trash2} size={14} onClick={onDelete} />
    </div>
  )
}
