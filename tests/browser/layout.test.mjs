// Layout on phone widths, over every place of the app and its dialogs, on a brain with
// something in every list: nothing scrolls the page sideways, and every button and field
// lies inside the screen and inside the box that holds it. And every switch draws its
// knob inside its track, on and off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fillBrain, useFullBrain, ROUTES } from './full-brain.mjs';

const suite = useFullBrain();
const page = () => suite.app.page;
const { brain, open } = suite;

// What is out of place on the page as it stands, one line each; with a dialog open, only
// its controls are checked. A box is an element that draws one (border, background,
// shadow) or clips its content; a control must lie inside every box around it, up to the
// first that scrolls along an axis (beyond it, it may be scrolled out of view). Sideways
// scrolling is allowed only where the style sheet asks for it (tables, code); a box that
// scrolls only up and down also computes as scrolling sideways, and that is the fault.
function layoutFaults(root) {
  const TOLERANCE = 1;
  const width = document.documentElement.clientWidth;
  const faults = [];
  const name = (el) => {
    const label = el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.getAttribute('title') || el.innerText || el.value || '';
    return `${el.tagName.toLowerCase()} "${label.replace(/\s+/g, ' ').trim().slice(0, 40)}"`;
  };
  const where = (r) => `${Math.round(r.left)}–${Math.round(r.right)} × ${Math.round(r.top)}–${Math.round(r.bottom)}`;
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return r.width > 1 && r.height > 1 && style.visibility !== 'hidden' && Number(style.opacity) !== 0;
  };
  const scrolls = (style, axis) => /auto|scroll/.test(axis === 'x' ? style.overflowX : style.overflowY);
  // Asked to scroll sideways: it still does with its up-and-down scrolling taken away.
  const sideways = (el) => {
    const before = el.style.overflowY;
    el.style.overflowY = 'visible';
    const asked = /auto|scroll/.test(getComputedStyle(el).overflowX);
    el.style.overflowY = before;
    return asked;
  };
  const box = (style) =>
    (style.backgroundColor !== 'rgba(0, 0, 0, 0)' && style.backgroundColor !== 'transparent') ||
    ['Top', 'Right', 'Bottom', 'Left'].some((s) => parseFloat(style[`border${s}Width`]) > 0 && style[`border${s}Style`] !== 'none') ||
    style.boxShadow !== 'none' ||
    style.overflowX !== 'visible' ||
    style.overflowY !== 'visible';

  if (document.documentElement.scrollWidth > width + TOLERANCE) faults.push(`the page is ${document.documentElement.scrollWidth} px wide on a ${width} px screen`);
  for (const el of document.querySelectorAll('body *')) {
    const style = getComputedStyle(el);
    if (!scrolls(style, 'x') || !shown(el) || el.scrollWidth <= el.clientWidth + TOLERANCE || sideways(el)) continue;
    faults.push(`${el.tagName.toLowerCase()}.${String(el.className).split(' ').slice(0, 4).join('.')} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
  }

  const scope = (root && document.querySelector(root)) || document.body;
  for (const el of scope.querySelectorAll('button, input, select, textarea, [role="button"], [role="switch"]')) {
    if (!shown(el) || el.closest('[aria-hidden="true"]')) continue;
    const r = el.getBoundingClientRect();
    let checkX = true;
    let checkY = true;
    for (let up = el.parentElement; up && up !== document.body && (checkX || checkY); up = up.parentElement) {
      const style = getComputedStyle(up);
      if (!box(style)) continue;
      const b = up.getBoundingClientRect();
      const scrollX = scrolls(style, 'x') && sideways(up);
      const scrollY = scrolls(style, 'y');
      const outX = checkX && !scrollX && (r.left < b.left - TOLERANCE || r.right > b.right + TOLERANCE);
      const outY = checkY && !scrollY && (r.top < b.top - TOLERANCE || r.bottom > b.bottom + TOLERANCE);
      if (outX || outY) {
        faults.push(`${name(el)} at ${where(r)} leaves its ${up.tagName.toLowerCase()} at ${where(b)}`);
        break;
      }
      checkX &&= !scrollX;
      checkY &&= !scrollY;
    }
    if (checkX && (r.left < -TOLERANCE || r.right > width + TOLERANCE)) faults.push(`${name(el)} at ${where(r)} is off a ${width} px screen`);
    // A button's label fits in it: one that wraps inside a button of fixed height spills.
    if (el.tagName === 'BUTTON' && (el.scrollWidth > el.clientWidth + TOLERANCE || el.scrollHeight > el.clientHeight + TOLERANCE)) {
      faults.push(`${name(el)}: its label spills out (${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight})`);
    }
  }
  return faults;
}

const faultsNow = (root) => page().evaluate(layoutFaults, root);

// The dialogs, each opened from where a person opens it and left on screen by `open`, then
// closed by `close` (Escape unless given).
const DIALOGS = [
  ['/', 'the command palette', (p) => p.keyboard.press('Control+k'), (p) => p.getByRole('dialog', { name: 'Command palette' })],
  ['/settings/about', 'the shortcut sheet', (p) => p.keyboard.press('Shift+?'), (p) => p.getByRole('dialog', { name: 'Keyboard shortcuts' })],
  ['/voice', 'the announce dialog', (p) => p.getByRole('button', { name: 'Announce' }).click(), (p) => p.getByRole('dialog', { name: 'Announce' })],
  ['/computers', 'adding a computer', (p) => p.getByRole('button', { name: 'Add computer' }).click(), (p) => p.getByRole('dialog', { name: 'Add a direct computer' })],
  ['/notes', 'a new note', (p) => p.getByRole('button', { name: 'Note actions' }).click().then(() => p.getByRole('menuitem', { name: 'New note' }).click()), (p) => p.getByRole('dialog', { name: 'New note' })],
  ['/automations?tab=scheduled', 'a new reminder', (p) => p.goto(`${brain.origin}/#/automations?tab=scheduled&new=reminder`), (p) => p.getByRole('dialog').first()],
  ['/settings/desktop', 'adding a brain', (p) => p.getByRole('button', { name: 'Add a brain' }).click(), (p) => p.getByRole('dialog', { name: 'Add a brain' })],
  ['/chat/c1', 'deleting a chat', async (p) => {
    await p.getByRole('button', { name: 'Chat actions' }).click();
    await p.getByRole('menuitem', { name: 'Delete' }).click();
  }, (p) => p.getByRole('dialog', { name: 'Delete this chat?' })],
  // The navigation drawer, in the app's mode and in the settings'.
  ...['/', '/settings/general'].map((path) => [
    path,
    `the navigation drawer at ${path}`,
    (p) => p.getByRole('button', { name: 'Open navigation' }).click(),
    (p) => p.locator('aside[data-drawer]'),
    (p) => p.locator('aside[data-drawer] + div').click(),
  ]),
];

test('every place and dialog at 360 and 390 px wide: no sideways page, every control inside the screen and its box', async () => {
  const found = [];
  for (const width of [360, 390]) {
    await page().setViewportSize({ width, height: 800 });
    for (const path of ROUTES) {
      await open(path);
      found.push(...(await faultsNow()).map((f) => `${width} ${path}: ${f}`));
    }
    for (const [path, what, openIt, dialog, close = (p) => p.keyboard.press('Escape')] of DIALOGS) {
      await open(path);
      await openIt(page());
      await dialog(page()).waitFor();
      found.push(...(await faultsNow('[role="dialog"], aside[data-drawer]')).map((f) => `${width} ${what}: ${f}`));
      await close(page());
      await dialog(page()).waitFor({ state: 'detached' });
    }
  }
  assert.deepEqual(found, []);
});

test('the navigation drawer closes by Escape, by its close button and by its backdrop, in the app and in settings', async () => {
  await page().setViewportSize({ width: 390, height: 800 });
  const drawer = page().locator('aside[data-drawer]');
  const ways = {
    Escape: (p) => p.keyboard.press('Escape'),
    'its close button': (p) => drawer.getByRole('button', { name: 'Close navigation' }).click(),
    'its backdrop': (p) => p.locator('aside[data-drawer] + div').click(),
  };
  const stayed = [];
  for (const path of ['/', '/settings/general']) {
    for (const [way, close] of Object.entries(ways)) {
      await open(path);
      await page().getByRole('button', { name: 'Open navigation' }).click();
      await drawer.waitFor();
      await close(page());
      if (!(await drawer.waitFor({ state: 'detached', timeout: 2000 }).then(() => true, () => false))) stayed.push(`${path}: ${way}`);
    }
  }
  assert.deepEqual(stayed, []);
});

test('a Markdown table on a phone keeps its words whole and scrolls sideways instead', async () => {
  await page().setViewportSize({ width: 390, height: 844 });
  await open('/chat/c1');
  const cells = page().locator('.md table th');
  await cells.first().waitFor();
  // Each header is one word: a word broken inside takes two lines.
  const lines = await cells.evaluateAll((ths) => ths.map((th) => {
    const range = document.createRange();
    range.selectNodeContents(th);
    return `${th.textContent}: ${new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size}`;
  }));
  assert.deepEqual(lines, ['Day: 1', 'Guests: 1', 'Room: 1', 'Catering: 1']);
});

// The knob's box against the track's, and where it sits: at the start when off, at the end when on.
const knobs = () =>
  page().locator('[role="switch"]').evaluateAll((switches) =>
    switches
      .filter((s) => s.getClientRects().length > 0)
      .map((s) => {
        const track = s.getBoundingClientRect();
        const knob = s.firstElementChild.getBoundingClientRect();
        return {
          name: s.getAttribute('aria-label'),
          on: s.getAttribute('aria-checked') === 'true',
          inside: knob.left >= track.left - 0.5 && knob.right <= track.right + 0.5 && knob.top >= track.top - 0.5 && knob.bottom <= track.bottom + 0.5,
          side: knob.left + knob.width / 2 < track.left + track.width / 2 ? 'start' : 'end',
        };
      }),
  );

test('every switch, on and off, draws its knob inside its track: at the start when off, at the end when on', async () => {
  await page().setViewportSize({ width: 1200, height: 800 });
  const seen = new Set();
  const wrong = [];
  for (const path of ['/voice', '/computers/this', '/computers/lab', '/settings/desktop', '/settings/connections', '/settings/webhooks', '/settings/voice', '/code']) {
    await open(path);
    if (path === '/computers/lab') await page().getByRole('radio', { name: 'Details' }).click();
    for (const k of await knobs()) {
      seen.add(`${k.name} ${k.on ? 'on' : 'off'}`);
      if (!k.inside || k.side !== (k.on ? 'end' : 'start')) wrong.push(`${path} "${k.name}" (${k.on ? 'on' : 'off'}): knob ${k.inside ? 'inside' : 'outside'}, at the ${k.side}`);
    }
  }
  assert.deepEqual(wrong, []);
  // Both states were seen.
  assert.ok([...seen].some((s) => s.endsWith(' on')) && [...seen].some((s) => s.endsWith(' off')), [...seen].join(', '));
});

// A brain's texts may hold a word longer than a phone is wide (an address, a path, a hash):
// it breaks, or its line is cut, and the page never scrolls sideways.
const LONG = `https://files.example.com/${'a1b2c3d4e5'.repeat(12)}`;
const LONG_KEYS = new Set(['title', 'name', 'instruction', 'question', 'summary', 'blurb', 'text', 'what', 'task', 'detail', 'status_detail', 'url', 'cwd', 'repo_path', 'content']);
const withLongWords = (value, key) => {
  if (typeof value === 'string') return LONG_KEYS.has(key) ? `${value} ${LONG}` : value;
  if (Array.isArray(value)) return value.map((v) => withLongWords(v, key));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withLongWords(v, k)]));
  return value;
};

test('long words from the brain on a 360 px screen: no sideways page, every control inside the screen and its box', async () => {
  await fillBrain(brain, withLongWords);
  await page().setViewportSize({ width: 360, height: 800 });
  const found = [];
  for (const path of ROUTES) {
    await open(path, { fresh: true });
    found.push(...(await faultsNow()).map((f) => `${path}: ${f}`));
  }
  assert.deepEqual(found, []);
});
