import { useState } from 'react'
import { Eye, EyeOff } from 'lucide-react'
import { signIn } from '../lib/connection.js'
import { Button } from '../ui/Button.jsx'
import { Field, inputClass } from '../ui/controls.jsx'
import { GateFrame } from './GateFrame.jsx'

// The access-code gate of a browser served by the brain.
export function BrowserGate({ error, onSignedIn }) {
  const [code, setCode] = useState('')
  const [shown, setShown] = useState(false)

  const submit = (e) => {
    e.preventDefault()
    const value = code.trim()
    if (!value) return
    signIn(value)
    onSignedIn()
  }

  return (
    <GateFrame title="Welcome back to Qev." subtitle="Enter your access code to talk to Qev and manage everything it does.">
      <form onSubmit={submit} className="flex flex-col gap-5">
        <Field id="access-code" label="Access code" help="It's QEV_API_TOKEN in the .env file next to the brain." error={error}>
          <div className="relative">
            <input
              id="access-code"
              type={shown ? 'text' : 'password'}
              autoComplete="current-password"
              autoFocus
              value={code}
              onChange={(e) => setCode(e.target.value)}
              className={`${inputClass} pr-10`}
            />
            <button
              type="button"
              onClick={() => setShown((v) => !v)}
              aria-label={shown ? 'Hide access code' : 'Show access code'}
              title={shown ? 'Hide access code' : 'Show access code'}
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded-control p-1 text-muted hover:text-ink"
            >
              {shown ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
            </button>
          </div>
        </Field>
        <Button type="submit" kind="primary" className="h-9" disabled={!code.trim()}>
          Sign in
        </Button>
      </form>
    </GateFrame>
  )
}
