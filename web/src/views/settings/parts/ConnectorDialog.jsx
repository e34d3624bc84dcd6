import { useId, useState } from 'react'
import { ExternalLink } from 'lucide-react'
import { openExternal } from '../../../lib/external.js'
import { errorToast, toast } from '../../../lib/toasts.js'
import { useWrites } from '../../../lib/writes.js'
import { Markdown } from '../../../markdown/Markdown.jsx'
import { Button } from '../../../ui/Button.jsx'
import { Field, inputClass } from '../../../ui/controls.jsx'
import { FormDialog, useSubmit } from './FormDialog.jsx'
import { useSignInWindows } from '../signInWindow.js'
import { CopyBox } from './CopyBox.jsx'

function fieldHelp(f) {
  if (!f.set) return f.help
  return f.preview ? `Currently set (${f.preview}). Enter a new value to replace it.` : 'Currently set. Enter a new value to replace it.'
}

// "Set up <name>": the steps to follow, then the keys to fill in.
export function ConnectorDialog({ connector: c, onClose, onSaved }) {
  const id = useId()
  const { fields, steps } = c
  const [values, setValues] = useState({})
  const { busy, error, run } = useSubmit()
  const write = useWrites()
  const prepare = useSignInWindows()
  let n = 0

  const save = () =>
    run(
      () => '',
      async () => {
        const signIn = c.auth?.type === 'composio_custom_oauth' ? prepare() : null
        try {
          const given = Object.fromEntries(Object.entries(values).filter(([, v]) => v.trim() !== '').map(([k, v]) => [k, v.trim()]))
          const answer = (await write({ path: `/api/connectors/${encodeURIComponent(c.slug)}`, body: { values: given } })) ?? {}
          if (answer.next === 'signin' && answer.url) {
            await (signIn ?? prepare()).open(answer.url)
            toast(`Saved. Now sign in to ${c.name}.`, { tone: 'live' })
          } else {
            signIn?.close()
            if (answer.restart) toast(`Saved. Restart the brain to use the new ${c.name} key.`, { ms: 8000 })
            else toast('Saved', { tone: 'ok' })
          }
        } catch (e) {
          signIn?.close()
          throw e
        }
        onClose()
        onSaved()
      },
    )

  const openStep = (url) => openExternal(url).catch((e) => errorToast(e, "Couldn't open that page"))

  return (
    <FormDialog
      title={`Set up ${c.name}`}
      description={c.why}
      size="lg"
      submitLabel={fields.length ? 'Save' : null}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={save}
    >
        {steps.length > 0 && (
          <ol className="flex flex-col gap-2">
            {steps.map((s, i) => (
              <li key={i} className={`flex gap-3 rounded-control p-2 text-ui ${s.note ? 'bg-sunken' : ''}`}>
                {!s.note && <span className="w-5 shrink-0 font-semibold text-muted">{(n += 1)}.</span>}
                <div className="flex min-w-0 flex-1 flex-col gap-2">
                  <Markdown text={String(s.text ?? '')} />
                  {s.link && (
                    <Button kind="ghost" className="self-start" onClick={() => openStep(s.link)}>
                      <ExternalLink size={14} aria-hidden="true" />
                      Open
                    </Button>
                  )}
                  {s.copy && <CopyBox value={s.copy} />}
                </div>
              </li>
            ))}
          </ol>
        )}
        {fields.length === 0 ? (
          <p className="text-ui text-muted">Nothing to fill in here: just connect it from the list.</p>
        ) : (
          fields.map((f) => (
            <Field key={f.key} id={`${id}-${f.key}`} label={f.label} help={fieldHelp(f)}>
              <input
                id={`${id}-${f.key}`}
                type={f.secret ? 'password' : 'text'}
                required={!f.set}
                autoComplete="off"
                className={inputClass}
                placeholder={f.placeholder}
                value={values[f.key] ?? ''}
                onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
              />
            </Field>
          ))
        )}
        {c.then && <p className="text-ui text-ink-2">{c.then}</p>}
    </FormDialog>
  )
}
