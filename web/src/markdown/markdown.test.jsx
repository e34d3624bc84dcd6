import { afterEach, describe, expect, it, vi } from 'vitest'
import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import MarkdownImpl from './MarkdownImpl.jsx'
import { splitWikiLinks } from './wikiLinks.js'
import { splitBlocks } from './blocks.js'

afterEach(() => {
  cleanup()
  delete window.qevDesktop
})

describe('wiki links', () => {
  it.each([
    ['see [[Garden]] now', [{ text: 'see ' }, { target: 'Garden', label: 'Garden' }, { text: ' now' }]],
    ['[[Projects/Plan|the plan]]', [{ target: 'Projects/Plan', label: 'the plan' }]],
    ['[[ ]] and [[x', [{ text: '[[ ]] and [[x' }]],
  ])('%j', (text, pieces) => {
    expect(splitWikiLinks(text)).toEqual(pieces)
  })

  it('become links outside code only, and call the handler instead of navigating', () => {
    const open = vi.fn()
    const { container } = render(<MarkdownImpl text={'Read [[Garden|my garden]], not `[[Code]]`.\n\n```\n[[Fenced]]\n```'} onWikiLink={open} />)
    fireEvent.click(screen.getByRole('link', { name: 'my garden' }))
    expect(open).toHaveBeenCalledWith('Garden')
    expect(container.querySelector('code').textContent).toBe('[[Code]]')
    expect(container.querySelector('pre').textContent).toContain('[[Fenced]]')
    expect(screen.getAllByRole('link')).toHaveLength(1)
  })

  it('stay text without a handler', () => {
    render(<MarkdownImpl text="[[Garden]]" />)
    expect(screen.queryByRole('link')).toBeNull()
  })
})

describe('what the brain writes is shown, never run', () => {
  it('raw HTML stays text, unsafe addresses are dropped, web links open with no referrer', () => {
    const { container } = render(
      <MarkdownImpl text={'<img src=x onerror="window.hit=1"> <script>window.hit=2</script>\n\n[click](javascript:alert(1)) [site](https://example.com)'} />,
    )
    expect(container.querySelector('img, script')).toBeNull()
    expect(container.textContent).toContain('<img src=x onerror="window.hit=1">')
    const bad = screen.getByText('click').closest('a')
    expect(bad.getAttribute('href') ?? '').not.toMatch(/javascript/i)
    const site = screen.getByRole('link', { name: 'site' })
    expect(site.getAttribute('rel')).toBe('noopener noreferrer')
    expect(site.getAttribute('target')).toBe('_blank')
  })

  it('on the desktop a web link goes through the app; other links go nowhere', () => {
    const openExternal = vi.fn(async () => null)
    window.qevDesktop = { app: { openExternal } }
    render(<MarkdownImpl text="[site](https://example.com/a) [mail](mailto:a@b.c)" />)
    fireEvent.click(screen.getByRole('link', { name: 'site' }))
    fireEvent.click(screen.getByRole('link', { name: 'mail' }))
    expect(openExternal.mock.calls).toEqual([['https://example.com/a']])
  })

  it('GitHub tables and task lists', () => {
    const { container } = render(<MarkdownImpl text={'| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done'} />)
    expect(container.querySelectorAll('td')).toHaveLength(2)
    expect(container.querySelector('input[type="checkbox"]').checked).toBe(true)
  })
})

describe('blocks of a long text', () => {
  it.each([
    ['paragraphs', 'One\n\nTwo\n\n\nThree', ['One\n', 'Two\n\n', 'Three']],
    ['a fence with blank lines stays whole', '```js\na\n\nb\n```\n\nAfter', ['```js\na\n\nb\n```\n', 'After']],
    ['an unclosed fence runs to the end', '~~~\na\n\nb', ['~~~\na\n\nb']],
    ['an indented line goes on with its list item', '- item\n\n  more of it\n\nNext', ['- item\n\n  more of it\n', 'Next']],
    ['a leading blank line', '\n\nText', ['\n\nText']],
  ])('%s', (_, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks)
  })

  it('render as the whole text does', () => {
    const text = '# Title\n\nSome **bold**\n\n```\ncode\n\nmore\n```\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |'
    const { container } = render(<MarkdownImpl text={text} />)
    expect([...container.querySelector('.md').children].map((n) => n.tagName)).toEqual(['H1', 'P', 'PRE', 'UL', 'TABLE'])
    expect(container.querySelector('pre').textContent).toBe('code\n\nmore\n')
  })
})

describe('reference links and footnotes defined in a later block', () => {
  it('link, and the notes are numbered over the whole text and listed once at the end', () => {
    const text = [
      'See [the docs][1] and a note[^n].',
      '',
      '## More',
      '',
      'Another[^second] and [Docs] again[^n].',
      '',
      '[1]: https://example.com/docs',
      '[docs]: https://example.com/more "More"',
      '[^n]: The first note.',
      '[^second]: The second, see [the docs][1],',
      '    on two lines.',
      '[^unused]: Never called.',
    ].join('\n')
    const { container } = render(<MarkdownImpl text={text} />)
    expect(screen.getAllByRole('link', { name: 'the docs' }).map((a) => a.getAttribute('href'))).toEqual(['https://example.com/docs', 'https://example.com/docs'])
    expect(screen.getByRole('link', { name: 'Docs' }).getAttribute('href')).toBe('https://example.com/more')
    expect(container.textContent).not.toContain('[^')
    expect(container.textContent).not.toContain('[1]')
    const calls = [...container.querySelectorAll('a[data-footnote-ref]')].map((a) => a.textContent)
    expect(calls).toEqual(['1', '2', '1'])
    const sections = container.querySelectorAll('section[data-footnotes]')
    expect(sections).toHaveLength(1)
    expect([...sections[0].querySelectorAll('li')].map((li) => li.textContent.replace('↩', '').trim())).toEqual(['The first note.', 'The second, see the docs,\non two lines.'])
    expect(container.firstElementChild.lastElementChild).toBe(sections[0])
  })

  it('definitions inside fenced code are code', () => {
    const { container } = render(<MarkdownImpl text={'Use [x][1].\n\n```\n[1]: https://example.com\n```'} />)
    expect(screen.queryByRole('link')).toBeNull()
    expect(container.querySelector('pre').textContent).toContain('[1]: https://example.com')
  })
})
