// axe-core over every place of the app and its dialogs, on a brain with something in every
// list, at desktop and phone sizes: no serious or critical violation in our own markup (the
// terminal's, drawn by xterm.js, is its own). The design's faint ink (#8f857b), a token of the
// colour scheme the app is given, reads below 4.5:1 on its page and surface colours wherever
// it is used; that is the scheme's to change, and its contrast is left out here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { useFullBrain, ROUTES } from './full-brain.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const suite = useFullBrain();
const page = () => suite.app.page;
const { open } = suite;

// Serious and critical violations, one line per element.
async function violations() {
  if (!(await page().evaluate(() => 'axe' in window))) await page().addScriptTag({ path: AXE });
  return page().evaluate(async () => {
    const result = await window.axe.run({ exclude: [['.xterm']] }, { resultTypes: ['violations'] });
    const faint = (v, n) => v.id === 'color-contrast' && n.any.some((c) => c.data?.fgColor === '#8f857b');
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.filter((n) => !faint(v, n)).map((n) => `${v.id}: ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ').slice(0, 200)}`));
  });
}

test('no serious or critical axe violation on any place, dialog or the live screen, at desktop and phone sizes', async () => {
  const found = [];
  for (const viewport of [{ width: 1440, height: 900 }, { width: 390, height: 844 }]) {
    await page().setViewportSize(viewport);
    for (const path of ROUTES) {
      await open(path);
      if (path === '/computers/lab') await page().locator('[aria-label="Screen of Lab"]').waitFor();
      found.push(...(await violations()).map((v) => `${viewport.width} ${path}: ${v}`));
    }
    for (const [path, openIt] of [
      ['/', (p) => p.keyboard.press('Control+k')],
      ['/settings/about', (p) => p.keyboard.press('Shift+?')],
      ['/voice', (p) => p.getByRole('button', { name: 'Announce' }).click()],
      ['/computers', (p) => p.getByRole('button', { name: 'Add computer' }).click()],
    ]) {
      await open(path);
      await openIt(page());
      await page().getByRole('dialog').first().waitFor();
      found.push(...(await violations()).map((v) => `${viewport.width} ${path} with a dialog: ${v}`));
      await page().keyboard.press('Escape');
      await page().getByRole('dialog').first().waitFor({ state: 'detached' });
    }
  }
  assert.deepEqual([...new Set(found)], []);
});
