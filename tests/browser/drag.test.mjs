// Window dragging in real pages: the shell's page API, installed as the app installs it,
// asks the native side to move the window on a primary press inside a drag region, and
// never on the controls there, on other buttons or outside the regions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { useBrowserSuite, appContext, openTab, TOKEN } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite();

const PAGE_API = await readFile(new URL('../../src/shell/page_api.js', import.meta.url), 'utf8');

// The native end of the page API: records every message and answers it.
function nativeEnd() {
  window.__sent = [];
  const post = (text) => {
    window.__sent.push(JSON.parse(text));
    return Promise.resolve(JSON.stringify({ ok: true, value: null }));
  };
  window.webkit = { messageHandlers: { orvel: { postMessage: post } } };
}

async function withPageApi(context) {
  await context.addInitScript(nativeEnd);
  await context.addInitScript(PAGE_API);
}

const drags = (page) => page.evaluate(() => window.__sent.filter((m) => m.op === 'start_dragging').length);

// Presses the mouse at (x, y) with `button` and releases it; returns how many drags were asked for.
async function pressAt(page, x, y, button = 'left') {
  const before = await drags(page);
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  return (await drags(page)) - before;
}

test('desktop pages: the quick-ask form row and the fallback content block drag, the field and the rest do not', async () => {
  const tab = await openTab(chromium.browser);
  try {
    await withPageApi(tab.page.context());
    await tab.open(`${brain.origin}/__desktop/quick.html`);
    const { page } = tab;
    // The card is 8 px inside the page and its form row 74 px high; the field starts after the dot.
    const cases = [
      ['the row beside the dot', 18, 45, 'left', 1],
      ['the status dot', 33, 45, 'left', 1],
      ['the field', 300, 45, 'left', 0],
      ['the row with the right button', 18, 45, 'right', 0],
      ['the row with the middle button', 18, 45, 'middle', 0],
      ['outside the card', 3, 3, 'left', 0],
    ];
    for (const [label, x, y, button, expected] of cases) {
      assert.equal(await pressAt(page, x, y, button), expected, label);
    }
    assert.deepEqual(tab.errors, []);

    await tab.open(`${brain.origin}/__desktop/missing.html`);
    const block = await page.locator('main').boundingBox();
    assert.equal(await pressAt(page, block.x + 5, block.y + 5), 1, 'the content block');
    assert.equal(await pressAt(page, 2, 2), 0, 'the page around it');
    const code = await page.locator('code').first().boundingBox();
    assert.equal(await pressAt(page, code.x + 3, code.y + 3), 1, 'text inside the block');
  } finally {
    await tab.close();
  }
});

test('a touch on the quick-ask row drags; a touch on the field only focuses it', async () => {
  const context = await chromium.browser.newContext({ viewport: { width: 640, height: 420 }, hasTouch: true });
  try {
    await withPageApi(context);
    const page = await context.newPage();
    await page.goto(`${brain.origin}/__desktop/quick.html`);
    await page.touchscreen.tap(18, 45);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await drags(page), 1);
    await page.locator('#field').evaluate((n) => n.blur());
    await page.touchscreen.tap(300, 45);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await drags(page), 1);
    assert.ok(await page.locator('#field').evaluate((n) => document.activeElement === n));
  } finally {
    await context.close();
  }
});

test('the front end: the gate strip, the view header and the sidebar head drag, their controls do not', async () => {
  const signedOut = await appContext(chromium.browser, { token: '' });
  try {
    await withPageApi(signedOut.context);
    const { page } = signedOut;
    await page.goto(`${brain.origin}/`);
    await page.getByRole('heading', { name: 'Welcome back to Qev.' }).waitFor();
    assert.equal(await pressAt(page, 600, 10), 1, 'the gate strip');
    assert.equal(await pressAt(page, 600, 300), 0, 'the gate below it');
  } finally {
    await signedOut.context.close();
  }

  const signedIn = await appContext(chromium.browser, { token: TOKEN });
  try {
    await withPageApi(signedIn.context);
    const { page, errors } = signedIn;
    await page.goto(`${brain.origin}/`);
    const header = page.locator('header.drag-region').first();
    await header.waitFor();
    const box = await header.boundingBox();
    assert.equal(await pressAt(page, box.x + box.width / 2, box.y + box.height / 2), 1, 'the view header');
    // The sidebar head: its spacer drags, its tabs and its collapse button do not (the
    // button last, since its click folds the sidebar away).
    const head = page.locator('.sidebar-head').first();
    const centre = async (locator) => {
      const b = await locator.boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const collapse = head.getByRole('button', { name: 'Collapse sidebar' });
    const [cx, cy] = await centre(collapse);
    assert.equal(await pressAt(page, cx - 24, cy), 1, 'the sidebar spacer');
    assert.equal(await pressAt(page, ...(await centre(head.getByRole('tab', { name: 'Agent' })))), 0, 'a tab');
    assert.equal(await pressAt(page, cx, cy), 0, 'the collapse button');
    assert.deepEqual(errors, []);
  } finally {
    await signedIn.context.close();
  }
});
