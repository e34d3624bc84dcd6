import { describe, expect, it } from 'vitest'
import { isTypingTarget } from './keys.js'

describe('typing-target rule', () => {
  document.body.innerHTML = `
    <input id="text"><input id="search" type="search"><input id="box" type="checkbox">
    <input id="range" type="range"><input id="submit" type="submit">
    <textarea id="area"></textarea><select id="sel"></select><button id="btn"></button>
    <div contenteditable="true"><span id="rich"></span></div>
    <div contenteditable="false"><span id="plain"></span></div>
    <div data-capture-keys><canvas id="term"></canvas></div>`
  it.each([
    ['text', true],
    ['search', true],
    ['box', false],
    ['range', false],
    ['submit', false],
    ['area', true],
    ['sel', true],
    ['btn', false],
    ['rich', true],
    ['plain', false],
    ['term', true],
  ])('%s', (id, typing) => {
    expect(isTypingTarget(document.getElementById(id))).toBe(typing)
  })

  it('the page itself is no typing target', () => {
    expect(isTypingTarget(document.body)).toBe(false)
    expect(isTypingTarget(null)).toBe(false)
  })
})
