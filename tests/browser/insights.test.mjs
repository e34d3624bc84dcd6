// What the brain reports about itself, against the brain double: usage with its chart and
// tables, the event history with its filters, the log lines that follow, and About.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const main = () => app.page.getByRole('main');
const requested = async (prefix) => (await brain.received()).filter((r) => r.method === 'GET' && r.path.startsWith(prefix)).map((r) => r.path);

// Thirty days up to 10 June 2026: the largest cost 3.2 on the 11th day, none on every third.
const thirty = Array.from({ length: 30 }, (_, i) => {
  const day = new Date(Date.UTC(2026, 4, 12 + i)).toISOString().slice(0, 10);
  const cost = i === 10 ? 3.2 : i % 3 === 0 ? 0 : 0.5;
  return { day, cost, calls: cost ? 4 : 0, tokens: cost ? 12000 : 0 };
});
const usage = {
  total_cost: 12.7,
  total_tokens: 2_345_678,
  total_calls: 80,
  tts_characters: 15400,
  days: thirty,
  models: [
    { model: 'claude-sonnet-4-5', calls: 60, in: 1000, out: 500, cr: 3000, cw: 1000, cost: 10 },
    { model: 'claude-opus-9', calls: 20, in: 0, out: 10, cr: 0, cw: 0, cost: 2.7 },
  ],
  channels: [{ channel: 'task', calls: 80, tokens: 2_345_678, cost: 12.7 }],
  note: 'Costs are estimates from list prices.',
};

// The chart's labels: the scale's, then the days' (text of the page, or of the drawing).
const chartTicks = () => main().locator('[data-testid="usage-tick"], svg[aria-label="Cost per day"] text');

test('usage: figures, a chart scaled to $5.00 with its day labels and pointed day, the table, and the range kept', async () => {
  await brain.control('usage', { days: { 30: usage } });
  await page().goto(`${brain.origin}/#/settings/usage`);
  await main().getByText('$12.70').first().waitFor();
  for (const text of ['last 30 days', '2.3M', '80 calls', '60%', '15.4k', 'spoken by ElevenLabs', 'Costs are estimates from list prices.']) {
    await main().getByText(text, { exact: true }).first().waitFor();
  }
  const chart = main().getByRole('img', { name: 'Cost per day' });
  const ticks = await chartTicks().allTextContents();
  assert.deepEqual(ticks.slice(0, 3), ['$0', '$2.50', '$5.00']);
  assert.deepEqual(ticks.slice(3), ['12 May', '17 May', '22 May', '27 May', '1 Jun', '6 Jun', '10 Jun']);

  await chart.getByTestId('usage-day').nth(10).hover();
  const tip = page().getByRole('tooltip');
  await tip.getByText('$3.20').waitFor();
  await tip.getByText('4 calls · 12.0k tokens').waitFor();

  await main().getByRole('button', { name: 'Show table' }).click();
  const table = main().getByRole('table', { name: 'Cost per day' });
  const first = table.locator('tbody tr').first();
  assert.match(await first.textContent(), /10 Jun.*4.*\$0\.50/);
  await main().getByRole('button', { name: 'Show chart' }).waitFor();

  const models = main().getByRole('table', { name: 'By model' });
  assert.deepEqual(await models.locator('tbody tr').first().locator('td').allTextContents(), ['Sonnet 4.5', '60', '1,000', '500', '3,000', '1,000', '60%', '$10.00']);
  assert.deepEqual(await models.locator('tbody tr').nth(1).locator('td').allTextContents(), ['Opus 9', '20', '0', '10', '0', '0', '–', '$2.70']);
  await main().getByRole('table', { name: 'By channel' }).getByText('Background tasks').waitFor();

  await main().getByRole('radio', { name: '7 days' }).click();
  await main().getByText('No usage in this period').waitFor();
  await main().getByText('No calls yet.').first().waitFor();
  assert.deepEqual(await requested('/api/usage'), ['/api/usage?days=30', '/api/usage?days=7']);
  await page().reload();
  await main().getByText('No usage in this period').waitFor();
  assert.equal((await requested('/api/usage')).at(-1), '/api/usage?days=7');
  assert.deepEqual(app.errors, []);
});

test('activity: the history newest first, its filters and search, and the log lines that follow until paused', async () => {
  for (const event of [
    { type: 'user', text: 'Turn the lights on', typed: false },
    { type: 'task', id: 't7', status: 'done', instruction: 'Compare desks' },
    { type: 'schedule', count: 1 },
    { type: 'surface_close', app: 'weather', result: 'dismissed' },
  ]) {
    await brain.control('events/emit', { event });
  }
  await brain.control('logs', { lines: [{ level: 'DEBUG', text: 'noise' }, { level: 'INFO', text: 'voice started', source: 'voice' }, { level: 'ERROR', text: 'disk full' }] });
  await page().goto(`${brain.origin}/#/settings/activity`);
  const events = main().getByRole('list', { name: 'Events' });
  await events.getByText('Card closed: weather (dismissed)').waitFor();
  assert.deepEqual(
    (await events.locator('li').allTextContents()).map((t) => t.replace(/^\d\d:\d\d/, '')),
    ['surface closeCard closed: weather (dismissed)', 'scheduleSchedule changed (1 item)', 'taskTask t7: done · Compare desks', 'userSaid: “Turn the lights on”'],
  );
  await main().getByRole('radio', { name: 'Tasks and schedule' }).click();
  await waitFor('two rows', async () => (await events.locator('li').count()) === 2);
  await main().getByRole('searchbox', { name: 'Search events' }).fill('DESKS');
  await waitFor('one row', async () => (await events.locator('li').count()) === 1);
  await main().getByRole('radio', { name: 'Chat' }).click();
  await main().getByText('No events match').waitFor();

  await main().getByRole('radio', { name: 'Logs' }).click();
  const logs = main().getByRole('list', { name: 'Log lines' });
  await logs.getByText('disk full').waitFor();
  await main().getByText('2 lines').waitFor();
  assert.equal(await logs.getByText('noise').count(), 0);
  await brain.control('logs', { lines: [{ level: 'WARNING', text: 'battery low' }] });
  await logs.getByText('battery low').waitFor();
  assert.ok((await requested('/api/logs')).some((p) => p.includes('after=3')), 'the poll asks after the last seq');

  await main().getByRole('button', { name: 'Following' }).click();
  await main().getByRole('button', { name: 'Paused' }).waitFor();
  await brain.control('logs', { lines: [{ level: 'ERROR', text: 'while paused' }] });
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal(await logs.getByText('while paused').count(), 0);

  await main().getByLabel('Lowest level shown').selectOption('ERROR');
  await logs.getByText('while paused').waitFor();
  await main().getByText('2 lines').waitFor();
  await main().getByRole('searchbox', { name: 'Search logs' }).fill('nothing like it');
  await main().getByText('No log lines match').waitFor();

  // The tab and the level are kept; a failed load offers to try again.
  await brain.control('fail', { path: '/api/logs', status: 500, body: { detail: 'log store down' }, times: 1 });
  await page().reload();
  await main().getByText("Couldn't load logs").waitFor();
  await main().getByRole('button', { name: 'Try again' }).click();
  await main().getByRole('list', { name: 'Log lines' }).getByText('disk full').waitFor();
  assert.equal(await main().getByLabel('Lowest level shown').inputValue(), 'ERROR');
  assert.deepEqual(app.errors, []);
});

// A phone draws the chart narrower but its labels at their size, and the event filters keep
// each label on one line.
test('on a phone: the chart\'s labels stay readable and every event filter reads on one line', async () => {
  await brain.control('usage', { days: { 30: usage } });
  await page().setViewportSize({ width: 390, height: 844 });
  await page().goto(`${brain.origin}/#/settings/usage`);
  await main().getByRole('img', { name: 'Cost per day' }).waitFor();
  const heights = await chartTicks().evaluateAll((ts) => ts.map((t) => [t.textContent, Math.round(t.getBoundingClientRect().height)]));
  assert.equal(heights.length, 10);
  assert.deepEqual(heights.filter(([, h]) => h < 11), []);
  // Labels do not run into each other.
  const boxes = await chartTicks().evaluateAll((ts) => ts.map((t) => t.getBoundingClientRect().toJSON()));
  const overlaps = boxes.flatMap((a, i) => boxes.slice(i + 1).filter((b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom).map(() => i));
  assert.deepEqual(overlaps, []);

  await page().goto(`${brain.origin}/#/settings/activity`);
  const filters = main().getByRole('radiogroup', { name: 'Filter' }).getByRole('radio');
  await filters.first().waitFor();
  const lines = await filters.evaluateAll((rs) =>
    rs.map((r) => [r.textContent, Math.round(r.getBoundingClientRect().height / parseFloat(getComputedStyle(r).lineHeight))]),
  );
  assert.deepEqual(lines.filter(([, n]) => n > 1), []);
  // And each can be reached inside the screen.
  for (const name of ['All', 'Voice', 'Tasks and schedule', 'Chat', 'Computers', 'System']) {
    const r = await main().getByRole('radio', { name, exact: true }).boundingBox();
    assert.ok(r.x >= 0 && r.x + r.width <= 390, `${name} at ${r.x}–${r.x + r.width}`);
  }
  assert.deepEqual(app.errors, []);
});

test('about: the brain\'s details, its services, and signing out after the confirm', async () => {
  await brain.control('system', { public_url: 'https://qev.example', city: 'Lisbon', services: { anthropic: true, home_assistant: false, matrix: true } });
  await page().goto(`${brain.origin}/#/settings/about`);
  for (const text of ['web 1.5.1', '0.9.0-double', 'https://qev.example', 'Ana Lima', 'UTC · Lisbon', '0 devices · 0 computers']) {
    await main().getByText(text, { exact: true }).waitFor();
  }
  const services = main().getByRole('region', { name: 'Services' });
  assert.deepEqual(await services.locator('li').allTextContents(), ['Claude (Anthropic)set up', 'Home Assistantnot set up', 'matrixset up']);
  await main().getByText(new URL(brain.origin).host).waitFor();
  await main().getByRole('button', { name: 'Sign out' }).click();
  await page().getByRole('dialog', { name: 'Sign out?' }).getByRole('button', { name: 'Sign out' }).click();
  await page().getByText('Welcome back to Qev.').waitFor();
  assert.equal(await page().evaluate(() => localStorage.getItem('qev.token')), null);
  assert.deepEqual(app.errors, []);
});

// Scrolls a box and resolves once its own scroll handler has seen it.
const scrollTo = (box, where) =>
  box.evaluate((el, at) => new Promise((done) => {
    el.addEventListener('scroll', done, { once: true });
    el.scrollTop = at === 'top' ? 0 : el.scrollHeight - el.clientHeight - at;
  }), where);
const fromEnd = (box) => box.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

test('logs keep to the end only while the reader is near it, even while following', async () => {
  await brain.control('logs', { lines: Array.from({ length: 80 }, (_, i) => ({ text: `line ${i}` })) });
  await page().goto(`${brain.origin}/#/settings/activity`);
  await main().getByRole('radio', { name: 'Logs' }).click();
  const logs = main().getByRole('list', { name: 'Log lines' });
  const box = logs.locator('..');
  await logs.getByText('line 79', { exact: true }).waitFor();
  await waitFor('the end shown', async () => (await fromEnd(box)) <= 1);
  await main().getByRole('button', { name: 'Following' }).waitFor();

  await scrollTo(box, 'top');
  await brain.control('logs', { lines: [{ text: 'while reading the top' }] });
  await logs.getByText('while reading the top').waitFor();
  assert.equal(await box.evaluate((el) => el.scrollTop), 0);

  // 20 px short of the end is near enough to follow.
  await scrollTo(box, 20);
  await brain.control('logs', { lines: [{ text: 'near the end' }] });
  await logs.getByText('near the end').waitFor();
  await waitFor('the end shown', async () => (await fromEnd(box)) <= 1);
  assert.deepEqual(app.errors, []);
});
