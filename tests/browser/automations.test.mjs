// The automations view against the brain double: scheduling with its checks in the brain's
// time zone, the rows that follow, and a background task from start to copied report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const main = () => app.page.getByRole('main');
const sent = async (method, path) =>
  (await brain.received()).filter((r) => r.method === method && r.path === path).map((r) => JSON.parse(r.body));

test('a weekly reminder: the checks in order, the time-zone notice, and the coming Saturday in the brain\'s zone', async () => {
  await brain.control('system', { timezone: 'America/New_York' });
  await page().goto(`${brain.origin}/#/automations?new=reminder`);
  const d = page().getByRole('dialog', { name: 'Schedule something' });
  await d.getByText("Times are in the brain's time zone, America/New York.").waitFor();
  // One hour from 11:00 in New York, on the hour.
  assert.equal(await d.getByLabel('Date').inputValue(), '2026-06-10');
  assert.equal(await d.getByLabel('Time').inputValue(), '12:00');
  const schedule = d.getByRole('button', { name: 'Schedule' });
  await schedule.click();
  await d.getByText('Say what to remind you of.').waitFor();
  await d.getByLabel('Remind me to').fill('  water the plants ');
  await d.getByLabel('Repeat').selectOption('weekly');
  await schedule.click();
  await d.getByText('Pick at least one day.').waitFor();
  await d.getByRole('group', { name: 'Days' }).getByRole('button', { name: 'Sat' }).click();
  await d.getByLabel('Time').fill('');
  await schedule.click();
  await d.getByText('Pick a date and time.').waitFor();
  await d.getByLabel('Time').fill('07:30');
  await schedule.click();
  await page().getByRole('status').filter({ hasText: 'Reminder scheduled' }).waitFor();
  assert.deepEqual(await sent('POST', '/api/schedule'), [
    { kind: 'reminder', text: 'water the plants', repeat: 'weekly', days: ['sat'], when: '2026-06-13 07:30' },
  ]);
  const row = main().getByTestId('schedule-row').filter({ hasText: 'water the plants' });
  await row.getByText('Sat').waitFor();

  // Weekdays at 07:30, asked at 11:00 on a Wednesday in New York: Thursday's date.
  await main().getByRole('button', { name: 'New' }).click();
  await page().getByRole('menuitem', { name: 'Scheduled task' }).click();
  const t = page().getByRole('dialog', { name: 'Schedule something' });
  await t.getByLabel('What should Qev do?').fill('Morning briefing');
  await t.getByLabel('Repeat').selectOption('weekdays');
  assert.equal(await t.getByLabel('Date').count(), 0);
  await t.getByLabel('Time').fill('07:30');
  await t.getByRole('button', { name: 'Schedule' }).click();
  await page().getByRole('status').filter({ hasText: 'Scheduled task scheduled' }).waitFor();
  assert.deepEqual((await sent('POST', '/api/schedule'))[1], { kind: 'task', text: 'Morning briefing', repeat: 'weekdays', days: [], when: '2026-06-11 07:30' });
  assert.deepEqual(app.errors, []);
});

test('a timer counts down, and pausing from its menu moves it to "Paused"', async () => {
  await brain.control('seed', { schedule: [{ id: 'x1', kind: 'timer', what: 'Pasta', remaining_seconds: 125 }] });
  await page().goto(`${brain.origin}/#/automations`);
  const row = main().getByTestId('schedule-row').filter({ hasText: 'Pasta' });
  await row.getByLabel('125 seconds left').waitFor();
  await main().getByText('Today · 1').waitFor();
  await row.getByRole('button', { name: 'More actions' }).click();
  await page().getByRole('menu', { name: 'Actions for Pasta' }).getByRole('menuitem', { name: 'Pause' }).click();
  await page().getByRole('status').filter({ hasText: 'Paused' }).first().waitFor();
  await main().getByText('Paused · 1').waitFor();
  assert.deepEqual(await sent('PATCH', '/api/schedule/x1'), [{ paused: true }]);
});

test('an item the brain names by "what" alone opens for editing with that text', async () => {
  await brain.control('seed', { schedule: [{ id: 'r1', kind: 'reminder', what: 'Water the plants', due: NOW + 3600 }] });
  await page().goto(`${brain.origin}/#/automations`);
  const row = main().getByTestId('schedule-row').filter({ hasText: 'Water the plants' });
  await row.getByRole('button', { name: 'More actions' }).click();
  await page().getByRole('menu', { name: 'Actions for Water the plants' }).getByRole('menuitem', { name: 'Edit' }).click();
  assert.equal(await page().getByRole('dialog').getByLabel('Remind me to').inputValue(), 'Water the plants');
  assert.deepEqual(app.errors, []);
});

test('a background task: a short one is refused, a full one starts open, and its report is copied', async () => {
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: brain.origin });
  await page().goto(`${brain.origin}/#/automations?tab=tasks&new=1`);
  const box = main().getByRole('textbox', { name: 'What should Qev work on?' });
  await waitFor('the focus', () => box.evaluate((el) => el === document.activeElement));
  await box.fill('Go fast');
  assert.equal(await main().getByRole('button', { name: 'Start task' }).isDisabled(), true);
  await box.press('Control+Enter');
  await page().getByRole('alert').filter({ hasText: 'Describe the task in a full sentence' }).waitFor();
  assert.deepEqual(await sent('POST', '/api/tasks'), []);

  await box.fill('Compare three standing desks');
  await main().getByRole('textbox', { name: 'Done when (optional)' }).fill('a table with prices');
  await main().getByText('Qev keeps going until the result meets that.', { exact: false }).waitFor();
  await main().getByRole('button', { name: 'Start task' }).click();
  await page().getByRole('status').filter({ hasText: "Task started. Qev will tell you when it's done." }).waitFor();
  assert.deepEqual(await sent('POST', '/api/tasks'), [{ instruction: 'Compare three standing desks', done_when: 'a table with prices' }]);
  await main().getByText('Working on · 1').waitFor();
  await main().getByText("Qev is still working on this. The report appears here when it's done.").waitFor();
  await main().getByText('Done when: a table with prices').waitFor();
  await waitFor('the address without new', async () => !page().url().includes('new='));

  const [task] = await (await fetch(`${brain.api}/api/tasks`, { headers: { Authorization: 'Bearer tok-123' } })).json();
  const report = '| Desk | Price |\n|---|---|\n| A | $300 |';
  await brain.control('seed', { tasks: [{ ...task, status: 'done', finished: task.created + 150, summary: 'Desk A wins', report }] });
  await main().getByText('Finished').waitFor();
  await main().getByText('took 2 min').waitFor();
  await main().getByText('Desk A wins').waitFor();
  await main().getByRole('button', { name: 'Copy report' }).click();
  await page().getByRole('status').filter({ hasText: 'Report copied' }).waitFor();
  assert.equal(await page().evaluate(() => navigator.clipboard.readText()), report);
  assert.deepEqual(app.errors, []);
});
