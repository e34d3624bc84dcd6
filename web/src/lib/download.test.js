import { describe, expect, it } from 'vitest'
import { dispositionName } from './download.js'

describe('download file names', () => {
  it.each([
    ['attachment; filename="chat.json"', 'chat.json'],
    ["attachment; filename*=UTF-8''caf%C3%A9%20notes.json", 'café notes.json'],
    ['attachment; filename="plain.json"; filename*=UTF-8\'\'better%21.json', 'better!.json'],
    ['attachment; filename="a%20b.txt"', 'a b.txt'],
    ['attachment; filename="../../etc/passwd"', '.._.._etc_passwd'],
    ["attachment; filename*=UTF-8''%E0%A4%A", '%E0%A4%A'],
    ['attachment; filename=".."', null],
    ['attachment', null],
    [null, null],
  ])('%s', (header, name) => {
    expect(dispositionName(header)).toBe(name)
  })
})
