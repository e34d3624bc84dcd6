// The overlay page: the pill built from its form-encoded query, and the border frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openTab, sleep } from './helpers.mjs';

let tab; // with the desktop bridge
let bare; // without it, as the border window is
let fitted; // with the bridge and the shell's page API, whose fitWidth calls are recorded
const { brain } = useBrowserSuite({
  setUp: async ({ chromium }) => {
    tab = await openTab(chromium.browser);
    bare = await openTab(chromium.browser, { bridge: false });
    fitted = await openTab(chromium.browser);
    await fitted.page.context().addInitScript(() => {
      window.__fits = [];
      window.__orvelShell = {
        window: { fitWidth: (width) => (window.__fits.push(width), Promise.resolve(null)) },
      };
    });
  },
});

const overlay = (query = '') => `${brain.origin}/__desktop/overlay.html${query}`;

// What the pill shows: its text line split into headline and detail, and its button.
const pill = (page) =>
  page.evaluate(() => {
    const line = document.querySelector('.pill .line');
    return {
      headline: line.querySelector('.headline').textContent,
      bold: Number(getComputedStyle(line.querySelector('.headline')).fontWeight) >= 700,
      detail: line.querySelector('.detail')?.textContent ?? null,
      line: line.textContent,
      button: document.querySelector('.pill button').textContent,
      frames: document.querySelectorAll('.frame').length,
    };
  });

test('the pill reads its query form-decoded and shows every text as text', async () => {
  const cases = [
    {
      query: '?kind=agent&detail=Opening+the+Files+app&stop=%E2%8C%83%E2%87%A7%E2%8E%8B',
      headline: 'Qev is using this computer',
      detail: '· Opening the Files app',
      button: 'Stop ⌃⇧⎋',
    },
    { query: '?mode=pill&kind=remote&detail=&stop=Ctrl%2BShift%2BEsc', headline: 'Remote control is on', detail: null, button: 'Stop Ctrl+Shift+Esc' },
    // No stop hotkey that works: the button names none.
    { query: '', headline: 'Remote control is on', detail: null, button: 'Stop' },
    { query: '?kind=Agent&detail=a+b%2Bc%26d', headline: 'Remote control is on', detail: '· a b+c&d', button: 'Stop' },
    {
      query: `?kind=agent&detail=${encodeURIComponent('<img src=x onerror="window.__owned=1">')}&stop=${encodeURIComponent('<b>S</b>')}`,
      headline: 'Qev is using this computer',
      detail: '· <img src=x onerror="window.__owned=1">',
      button: 'Stop <b>S</b>',
    },
  ];
  for (const c of cases) {
    await tab.open(overlay(c.query));
    const got = await pill(tab.page);
    assert.deepEqual(
      { headline: got.headline, detail: got.detail, button: got.button, frames: got.frames, bold: got.bold },
      { headline: c.headline, detail: c.detail, button: c.button, frames: 0, bold: true },
      c.query,
    );
    // The headline, a space, then the detail when there is one.
    assert.equal(got.line, `${c.headline} ${c.detail ?? ''}`, c.query);
    assert.equal(await tab.page.locator('img, b').count(), 0, c.query);
    assert.equal(await tab.page.evaluate(() => window.__owned), undefined);
    assert.equal(await tab.page.title(), '');
    assert.deepEqual(tab.errors, []);
  }
});

test('border mode is one frame over the whole window and nothing else', async () => {
  await bare.open(overlay('?mode=border&kind=agent&detail=x&stop=y'));
  const got = await bare.page.evaluate(() => {
    const frame = document.querySelector('.frame');
    const box = frame.getBoundingClientRect();
    return {
      elements: document.body.querySelectorAll('*:not(script)').length,
      text: document.body.innerText.trim(),
      box: [box.x, box.y, box.width, box.height],
      border: getComputedStyle(frame).borderTopWidth + ' ' + getComputedStyle(frame).borderTopColor,
    };
  });
  assert.deepEqual(got, { elements: 1, text: '', box: [0, 0, 640, 420], border: '4px rgb(240, 125, 26)' });
  assert.deepEqual(bare.errors, []);
});

test('Stop calls computer.stopAll once per click, and does nothing without the bridge', async () => {
  await tab.open(overlay('?kind=agent&detail=x&stop=%E2%8C%98'));
  await tab.page.getByRole('button', { name: 'Stop ⌘' }).click();
  assert.deepEqual(await tab.calls(), [['computer.stopAll']]);
  await tab.page.getByRole('button').click();
  assert.deepEqual(await tab.calls(), [['computer.stopAll'], ['computer.stopAll']]);

  await bare.open(overlay('?kind=remote'));
  await bare.page.getByRole('button', { name: 'Stop' }).click();
  await sleep(50);
  assert.equal(await bare.page.evaluate(() => typeof window.qevDesktop), 'undefined');
  assert.deepEqual(bare.errors, []);
});

test('the frame and the pill dot are still when the system asks for reduced motion', async () => {
  const animations = async (t, query, selector, reducedMotion) => {
    await t.open(overlay(query), { reducedMotion });
    return t.page.locator(selector).evaluate((n) => getComputedStyle(n).animationName);
  };
  for (const [t, query, selector] of [
    [bare, '?mode=border', '.frame'],
    [tab, '?kind=agent', '.pill .dot'],
  ]) {
    assert.notEqual(await animations(t, query, selector, 'no-preference'), 'none', selector);
    assert.equal(await animations(t, query, selector, 'reduce'), 'none', selector);
  }
});

test('where the shell says repaints pile up, the frame keeps still and the dot, over the opaque pill, pulses on', async () => {
  for (const [t, query, selector, still] of [
    [bare, '?mode=border', '.frame', true],
    [tab, '?kind=agent', '.pill .dot', false],
  ]) {
    await t.open(overlay(query));
    const name = await t.page.locator(selector).evaluate((n) => {
      document.documentElement.classList.add('keep-still');
      return getComputedStyle(n).animationName;
    });
    assert.equal(name === 'none', still, selector);
  }
});

test('the pill asks for the width of its content: the detail reads whole, the hotkey is a small hint', async () => {
  const long = 'Sorting the downloads folder by the kind of file and moving the old installers to the bin, '.repeat(2);
  const cases = [
    { detail: 'Tidying the desktop', stop: 'Ctrl+Shift+Esc', cut: false },
    { detail: 'Tidying the desktop', stop: '', cut: false },
    { detail: 'Filing the quarterly report in the Documents folder', stop: 'Ctrl+Shift+Esc', cut: false },
    // Past the widest pill the shell allows, the detail is cut with an ellipsis; Stop stays whole.
    { detail: long, stop: 'Ctrl+Shift+Esc', cut: true, widest: 720 },
  ];
  const widths = [];
  for (const c of cases) {
    const label = `${c.detail.slice(0, 30)} / ${c.stop}`;
    await fitted.page.setViewportSize({ width: 460, height: 52 });
    await fitted.open(overlay(`?mode=pill&kind=agent&detail=${encodeURIComponent(c.detail)}&stop=${encodeURIComponent(c.stop)}`));
    await fitted.page.waitForFunction(() => window.__fits.length > 0);
    const [asked, ...more] = await fitted.page.evaluate(() => window.__fits);
    assert.deepEqual(more, [], label);
    widths.push(asked);
    // The window as the shell makes it.
    await fitted.page.setViewportSize({ width: Math.min(asked, c.widest ?? asked), height: 52 });
    const got = await fitted.page.evaluate(() => {
      const line = document.querySelector('.pill .line');
      const button = document.querySelector('.pill button');
      const hint = button.querySelector('.hint');
      return {
        cut: line.scrollWidth > line.clientWidth,
        ellipsis: getComputedStyle(line).textOverflow,
        button: button.textContent,
        buttonInside: button.getBoundingClientRect().right <= innerWidth - 4,
        buttonWhole: button.scrollWidth <= button.clientWidth,
        hint: hint && { text: hint.textContent, size: getComputedStyle(hint).fontSize },
      };
    });
    assert.deepEqual(got, {
      cut: c.cut,
      ellipsis: 'ellipsis',
      button: c.stop ? `Stop ${c.stop}` : 'Stop',
      buttonInside: true,
      buttonWhole: true,
      hint: c.stop ? { text: c.stop, size: '11px' } : null,
    }, label);
    assert.deepEqual(fitted.errors, [], label);
  }
  // Less content asks for less room: no hint, a shorter detail.
  assert.ok(widths[1] < widths[0] && widths[0] < widths[2] && widths[2] < widths[3], String(widths));
});
