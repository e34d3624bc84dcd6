import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { ConfirmHost, confirm } from './confirm.jsx'
import { Menu } from './Menu.jsx'
import { Modal } from './Modal.jsx'
import { useRef } from 'react'
import { Segmented } from './controls.jsx'

afterEach(cleanup)

describe('confirm', () => {
  it('answers true on the button, false on Escape, and a second question answers the first with false', async () => {
    render(<ConfirmHost />)
    let first
    act(() => {
      first = confirm({ title: 'Delete this chat?', confirm: 'Delete chat', danger: true })
    })
    let second
    act(() => {
      second = confirm({ title: 'Remove Home?' })
    })
    await expect(first).resolves.toBe(false)
    expect(screen.queryByText('Delete this chat?')).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await expect(second).resolves.toBe(true)

    let third
    act(() => {
      third = confirm({ title: 'Again?' })
    })
    fireEvent.keyDown(window, { key: 'Escape' })
    await expect(third).resolves.toBe(false)
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})

describe('menu', () => {
  function renderMenu() {
    const picked = vi.fn()
    render(
      <Menu
        label="Actions"
        items={[
          { label: 'One', onSelect: () => picked('one') },
          { label: 'Off', disabled: true, onSelect: () => picked('off') },
          '-',
          { label: 'Two', danger: true, onSelect: () => picked('two') },
        ]}
        trigger={(props) => (
          <button type="button" {...props}>
            Open
          </button>
        )}
      />,
    )
    fireEvent.click(screen.getByRole('button', { name: 'Open' }))
    return { picked, menu: screen.getByRole('menu', { name: 'Actions' }) }
  }

  it.each([
    [['ArrowDown', 'Enter'], 'one'],
    [['ArrowDown', 'ArrowDown', 'Enter'], 'two'],
    [['ArrowDown', 'ArrowDown', 'ArrowDown', ' '], 'one'],
    [['ArrowUp', 'Enter'], 'two'],
  ])('keys %j choose %s, skipping disabled items', (keys, choice) => {
    const { picked, menu } = renderMenu()
    for (const key of keys) fireEvent.keyDown(menu, { key })
    expect(picked).toHaveBeenCalledWith(choice)
    expect(screen.queryByRole('menu')).toBeNull()
  })

  it('Escape closes and gives focus back to the trigger', () => {
    const { picked, menu } = renderMenu()
    fireEvent.keyDown(menu, { key: 'Escape' })
    expect(screen.queryByRole('menu')).toBeNull()
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }))
    expect(picked).not.toHaveBeenCalled()
  })
})

describe('segmented choice', () => {
  it.each([
    ['a', 'ArrowLeft', 'c'],
    ['c', 'ArrowRight', 'a'],
    ['b', 'ArrowRight', 'c'],
  ])('from %s, %s chooses %s', (from, key, to) => {
    const onChange = vi.fn()
    const options = ['a', 'b', 'c'].map((v) => ({ value: v, label: v.toUpperCase() }))
    render(<Segmented label="Pick" options={options} value={from} onChange={onChange} />)
    fireEvent.keyDown(screen.getByRole('radiogroup'), { key })
    expect(onChange).toHaveBeenCalledWith(to)
  })
})

describe('a dialog\'s first focus', () => {
  function Dialog({ mark }) {
    const keep = useRef(null)
    return (
      <Modal title="New note" onClose={() => {}} onSubmit={() => {}} initialFocus={mark === 'ref' ? keep : undefined} footer={<button type="submit">Create</button>}>
        {mark !== 'none' && <input aria-label="Folder" />}
        {mark !== 'none' && <input aria-label="Name" autoFocus={mark === 'autoFocus'} />}
        <button type="button" ref={keep}>
          Keep
        </button>
      </Modal>
    )
  }
  it.each([
    ['autoFocus', 'Name'],
    ['ref', 'Keep'],
    ['nothing', 'Folder'],
    ['none', 'Create'],
  ])('marked by %s: %s', (mark, name) => {
    render(<Dialog mark={mark} />)
    expect(document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent).toBe(name)
  })
})
