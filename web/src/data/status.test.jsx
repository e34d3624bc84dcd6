import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, render, waitFor } from '@testing-library/react'
import { setConnection } from '../lib/connection.js'
import { eventStream } from '../lib/eventStream.js'
import { StatusProvider, useStatus } from './StatusProvider.jsx'

const json = (value) => new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } })

// Status answers are held until the test releases them, in the order it chooses.
let held
beforeEach(() => {
  held = []
  setConnection({ base: 'http://b', token: 't' })
  vi.stubGlobal('fetch', (url) => {
    if (url === 'http://b/api/system') return Promise.resolve(json({}))
    return new Promise((resolve) => held.push(resolve))
  })
})
afterEach(() => {
  cleanup()
  vi.unstubAllGlobals()
  eventStream.setDevices([])
})

function mount() {
  const seen = {}
  function Probe() {
    Object.assign(seen, useStatus())
    return null
  }
  render(
    <StatusProvider initial={{ version: 'start', settings: {} }}>
      <Probe />
    </StatusProvider>,
  )
  return seen
}

const record = (version, device) => ({ version, settings: { v: version }, devices: [{ name: device, state: 'sleeping' }] })

describe('status refresh', () => {
  it('applies only the newest answer when an older one arrives last', async () => {
    const seen = mount()
    act(() => {
      seen.refreshStatus()
      seen.refreshStatus()
    })
    await waitFor(() => expect(held).toHaveLength(2))
    await act(async () => held[1](json(record('newer', 'Kitchen'))))
    await waitFor(() => expect(seen.status.version).toBe('newer'))
    await act(async () => held[0](json(record('older', 'Hall'))))
    await new Promise((r) => setTimeout(r, 20))
    expect(seen.status.version).toBe('newer')
    expect(seen.settings).toEqual({ v: 'newer' })
    expect(seen.devices.map((d) => d.name)).toEqual(['Kitchen'])
  })
})
