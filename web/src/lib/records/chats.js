// Chats and their messages.
import { DOC, PARA, count, doc, flag, id, json, line, lines, list, num, para, record, time, word } from './fields.js'

const SUMMARY = {
  id,
  title: line,
  model: word,
  created: time,
  updated: time,
  pinned: flag,
  running: flag,
  count,
  preview: para,
}
export const chatSummary = record('chat', SUMMARY, 'id')

// An answer arrives in pieces; bound what one answer may hold.
export const MAX_PARTS = 500
const TOOL_STATES = ['running', 'ok', 'error']
const partId = (v) => (typeof v === 'string' || Number.isFinite(v) ? v : undefined)

// What a tool's result shows: text as it is, anything else as its JSON.
export const toolPreview = (v) => (typeof v === 'string' ? v : JSON.stringify(json(v, () => {}), null, 2) ?? '').slice(0, PARA * 10)

// A tool call in an answer, whatever the brain sent.
export function toolPart(p) {
  return {
    type: 'tool',
    id: partId(p.id),
    name: line(p.name, () => {}),
    input: json(p.input, () => {}) ?? {},
    status: TOOL_STATES.includes(p.status) ? p.status : 'ok',
    preview: toolPreview(p.preview),
  }
}

// The parts of an answer the view can show; the rest left out.
function parts(v) {
  const out = []
  for (const p of Array.isArray(v) ? v : []) {
    if (!p || typeof p !== 'object') continue
    if (p.type === 'tool') out.push(toolPart(p))
    else if (p.type === 'text' && typeof p.text === 'string') out.push({ type: 'text', text: p.text.slice(0, DOC) })
    if (out.length >= MAX_PARTS) break
  }
  return out
}

const answerFields = record('answer', { at: time, error: para, seconds: num, model: word })

// The brain's final message of an answer.
export function answer(m) {
  const base = answerFields(m, () => {}) ?? answerFields({})
  const text = doc(m?.text, () => {})
  return { ...base, role: 'assistant', parts: Array.isArray(m?.parts) ? parts(m.parts) : text ? [{ type: 'text', text }] : [], streaming: false }
}

const userMessage = record('message', { text: doc, at: time, images: count, files: lines })

// A message of a loaded chat; null for what is neither a user message nor an answer.
export function message(m) {
  if (m?.role === 'assistant') return answer(m)
  if (m?.role === 'user') return { role: 'user', ...userMessage(m) }
  return null
}

export const chat = record('chat', { ...SUMMARY, messages: list(message) })

// A new chat as the brain made it.
export const newChat = record('chat', { id, title: line }, 'id')
