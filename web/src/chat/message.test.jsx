import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, render, screen } from '@testing-library/react'
import { applyEvents, newAnswer } from './streamEvents.js'

// Counts how often each text is rendered as Markdown.
const renders = new Map()
vi.mock('../markdown/Markdown.jsx', () => ({
  Markdown: ({ text }) => {
    renders.set(text, (renders.get(text) ?? 0) + 1)
    return <p>{text}</p>
  },
}))
const { Message } = await import('./Message.jsx')

afterEach(() => {
  cleanup()
  renders.clear()
})

const MODELS = {}
function List({ messages }) {
  return messages.map((m, i) => <Message key={i} message={m} models={MODELS} />)
}

describe('messages while an answer streams', () => {
  it('renders the finished answer once, however many deltas the new one takes', () => {
    let messages = [
      { role: 'user', text: 'First' },
      { role: 'assistant', parts: [{ type: 'text', text: 'Earlier answer' }], at: 1, seconds: 2, model: 'claude-opus-4-1' },
      { role: 'user', text: 'Second' },
      newAnswer(),
    ]
    const view = render(<List messages={messages} />)
    screen.getByText('Qev is thinking…')
    for (let i = 0; i < 50; i += 1) {
      messages = applyEvents(messages, [{ type: 'delta', text: 'x' }])
      act(() => view.rerender(<List messages={messages} />))
    }
    expect(renders.get('Earlier answer')).toBe(1)
    expect(renders.get('x'.repeat(50))).toBe(1)
    expect(screen.queryByText('Qev is thinking…')).toBeNull()
  })

  it('the footer of a finished answer, and a stop before any words', () => {
    render(
      <List
        messages={[
          { role: 'assistant', parts: [{ type: 'text', text: 'Hi' }], at: 0, seconds: 2.345, model: 'claude-opus-4-1' },
          { role: 'assistant', parts: [], at: 0, error: 'stopped' },
          { role: 'user', text: '', images: 2, files: ['a.pdf'] },
        ]}
      />,
    )
    const [first, second] = screen.getAllByTestId('message-footer')
    expect(first.textContent).toMatch(/· 2\.3 s· Opus 4\.1·Copy$/)
    expect(second.textContent).toMatch(/^Stopped ·/)
    screen.getByText('Stopped before Qev answered.')
    screen.getByText('2 images attached')
    screen.getByText('a.pdf')
  })
})
