import { describe, expect, it } from 'vitest'
import { archivedCount, origin, splitTriggers, tidyText, usageLine } from './skillText.js'
import { skill } from '../../lib/records/assistant.js'

const NOW = 1_800_000_000
const DAY = 86400

describe('skill rows', () => {
  it.each([
    [{ uses: 0, last_used: NOW - DAY, triggers: [] }, 'Not used yet'],
    [{ uses: 1, last_used: null }, 'Used 1 time'],
    [{ uses: 3, last_used: NOW - 2 * DAY, triggers: ['a', 'b', 'c', 'd'] }, 'Used 3 times · last 2 d ago · “a”, “b”, “c”'],
    [{ triggers: ['plan my week', 7, ''] }, 'Not used yet · “plan my week”'],
  ])('%j → %s', (raw, line) => {
    // The skill as the client library reads it from the brain.
    expect(usageLine(skill({ name: 'x', ...raw }), NOW)).toBe(line)
  })

  it.each([
    ['qev', 'Qev wrote this', 'live'],
    ['owner', 'Yours', 'ok'],
    ['bundled', 'Built in', 'neutral'],
    ['plugin', 'plugin', 'neutral'],
  ])('origin %s', (by, label, tone) => {
    expect(origin(by)).toEqual({ label, tone })
  })
})

describe('tidy up and triggers', () => {
  it.each([
    [{ archived: ['a', 'b'] }, 'Archived 2 unused skills'],
    [{ archived: 1 }, 'Archived 1 unused skill'],
    [{ archived: [] }, 'Nothing to tidy up'],
    [{ archived: 0 }, 'Nothing to tidy up'],
    [{}, 'Nothing to tidy up'],
    [undefined, 'Nothing to tidy up'],
  ])('%j → %s', (answer, text) => {
    expect(tidyText(archivedCount(answer))).toBe(text)
  })

  it('splits phrases at commas, trimmed, empty ones dropped', () => {
    expect(splitTriggers(' weekly review, ,plan my week ,')).toEqual(['weekly review', 'plan my week'])
    expect(splitTriggers('')).toEqual([])
  })
})
