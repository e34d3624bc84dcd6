import { useEffect, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { errorToast } from '../../../lib/toasts.js'
import { Button } from '../../../ui/Button.jsx'

// A value to hand to someone else, with "Copy" that says "Copied" for a moment.
export function CopyBox({ value, label = 'Copy' }) {
  const [copied, setCopied] = useState(false)
  useEffect(() => {
    if (!copied) return undefined
    const id = setTimeout(() => setCopied(false), 1500)
    return () => clearTimeout(id)
  }, [copied])
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(value)
      setCopied(true)
    } catch (e) {
      errorToast(e, "Couldn't copy")
    }
  }
  return (
    <div className="flex items-center gap-2 rounded-control border border-hairline bg-sunken py-1 pr-1 pl-3">
      <code className="min-w-0 flex-1 truncate font-mono text-meta text-ink" title={value}>
        {value}
      </code>
      <Button kind="ghost" onClick={copy} aria-label={copied ? 'Copied' : label}>
        {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
        {copied ? 'Copied' : 'Copy'}
      </Button>
    </div>
  )
}
