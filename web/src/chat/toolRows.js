// How a tool call reads in an answer: its name made readable and a one-line summary.
import { shorten } from '../format/text.js'
import { isObject } from '../lib/values.js'

export function toolLabel(name) {
  const words = String(name ?? '')
    .replace(/^[A-Za-z0-9]+__/, '')
    .replace(/^(COMPOSIO_|mcp_)/, '')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase()
  return words ? words[0].toUpperCase() + words.slice(1) : ''
}

const SUMMARY_KEYS = ['query', 'q', 'url', 'instruction', 'text', 'fact', 'message', 'name', 'phrase', 'command']

export function toolSummary(input) {
  if (!isObject(input)) return ''
  const nonEmpty = (v) => typeof v === 'string' && v.trim() !== ''
  const key = SUMMARY_KEYS.find((k) => nonEmpty(input[k]))
  const text = key ? input[key] : Object.values(input).find(nonEmpty)
  return text ? shorten(text.replace(/\s+/g, ' ').trim(), 70) : ''
}
