import { describe, expect, it, vi } from 'vitest'
import { connectBrain, profileList } from './brains.js'

function bridge({ use = async () => {} } = {}) {
  let n = 0
  return {
    connection: {
      save: vi.fn(async (p) => ({ id: p.id ?? `new${++n}` })),
      use: vi.fn(use),
    },
  }
}

const check = async (url) => url.replace(/\/+$/, '')

describe('connecting a brain from the gate', () => {
  it('adds a new brain without an id, named after its host when unnamed', async () => {
    const b = bridge()
    const saved = vi.fn()
    await connectBrain(b, { id: null, name: '  ', url: 'http://brain.local:8765/', token: ' code ' }, check, saved)
    expect(b.connection.save).toHaveBeenCalledWith({ name: 'brain.local:8765', url: 'http://brain.local:8765', token: 'code' })
    expect(saved).toHaveBeenCalledWith('new1')
    expect(b.connection.use).toHaveBeenCalledWith('new1')
  })

  it('a retry after a failed switch updates the saved brain instead of adding another', async () => {
    let fail = true
    const b = bridge({
      use: async () => {
        if (fail) throw new Error('No such brain')
      },
    })
    let id = null
    const form = () => ({ id, name: 'Home', url: 'http://h', token: 't' })
    await expect(connectBrain(b, form(), check, (x) => (id = x))).rejects.toThrow('No such brain')
    fail = false
    await connectBrain(b, form(), check, (x) => (id = x))
    expect(b.connection.save.mock.calls.map(([p]) => p.id)).toEqual([undefined, 'new1'])
    expect(b.connection.use).toHaveBeenLastCalledWith('new1')
  })

  it('a failed check saves nothing', async () => {
    const b = bridge()
    const failing = async () => {
      throw new Error("Couldn't connect to that brain.")
    }
    await expect(connectBrain(b, { name: '', url: 'x', token: '' }, failing, () => {})).rejects.toThrow("Couldn't connect")
    expect(b.connection.save).not.toHaveBeenCalled()
  })

  it('keeps only well-formed profiles from the list', () => {
    expect(profileList([{ id: 'a', name: 'Home', url: 'http://h', active: true }, { name: 'no id' }, null, { id: 'b' }])).toEqual([
      { id: 'a', name: 'Home', url: 'http://h', active: true },
      { id: 'b', name: 'b', url: '', active: false },
    ])
    expect(profileList('nope')).toEqual([])
  })
})
