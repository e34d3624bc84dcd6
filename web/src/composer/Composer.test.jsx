import { afterEach, describe, expect, it, vi } from 'vitest'
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { Composer } from './Composer.jsx'

afterEach(cleanup)

const box = () => screen.getByRole('textbox', { name: 'Message' })

describe('the composer keys', () => {
  it('Enter sends the trimmed text and clears; Shift+Enter and input-method composition do not send', async () => {
    const onSend = vi.fn(async () => true)
    render(<Composer onSend={onSend} />)
    fireEvent.change(box(), { target: { value: '  hello  ' } })
    fireEvent.keyDown(box(), { key: 'Enter', shiftKey: true })
    fireEvent.keyDown(box(), { key: 'Enter', isComposing: true })
    fireEvent.keyDown(box(), { key: 'Enter', keyCode: 229 })
    expect(onSend).not.toHaveBeenCalled()
    fireEvent.keyDown(box(), { key: 'Enter' })
    await waitFor(() => expect(box().value).toBe(''))
    expect(onSend).toHaveBeenCalledWith('hello', [], [], null)
  })

  it('keeps the text when the send is refused, and sends nothing blank or while streaming', async () => {
    const onSend = vi.fn(async () => false)
    const { rerender } = render(<Composer onSend={onSend} />)
    fireEvent.change(box(), { target: { value: '   ' } })
    fireEvent.keyDown(box(), { key: 'Enter' })
    expect(onSend).not.toHaveBeenCalled()
    fireEvent.change(box(), { target: { value: 'again' } })
    fireEvent.keyDown(box(), { key: 'Enter' })
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1))
    expect(box().value).toBe('again')
    rerender(<Composer onSend={onSend} streaming />)
    fireEvent.keyDown(box(), { key: 'Enter' })
    expect(onSend).toHaveBeenCalledTimes(1)
  })

  it('Up in an empty box brings back the last prompt; Escape stops a streaming answer', () => {
    const onStop = vi.fn()
    render(<Composer onSend={async () => true} lastPrompt="What's the weather?" streaming onStop={onStop} />)
    fireEvent.keyDown(box(), { key: 'ArrowUp' })
    expect(box().value).toBe("What's the weather?")
    fireEvent.keyDown(box(), { key: 'ArrowUp' })
    expect(box().value).toBe("What's the weather?")
    fireEvent.keyDown(box(), { key: 'Escape' })
    expect(onStop).toHaveBeenCalledTimes(1)
  })

  it('a chosen device that disconnects turns the box back to a text chat', () => {
    const onSend = vi.fn(async () => true)
    const { rerender } = render(<Composer onSend={onSend} devices={[{ name: 'Kitchen', state: 'sleeping' }]} />)
    fireEvent.change(screen.getByRole('combobox', { name: 'Where Qev answers' }), { target: { value: 'Kitchen' } })
    expect(box().placeholder).toBe('Qev answers out loud on Kitchen')
    expect(screen.getByRole('button', { name: 'Send to Kitchen' })).toBeTruthy()
    rerender(<Composer onSend={onSend} devices={[]} />)
    expect(box().placeholder).toBe('Ask Qev')
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy()
  })
})
