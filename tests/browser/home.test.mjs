// Home in a browser signed in to the brain double: what needs the user, answered from the
// page (approvals, a run's question, failed tasks, the inbox), and the status line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const main = () => app.page.getByRole('main');
const needsYou = () => main().getByRole('list', { name: 'Needs you' });
const row = (title) => needsYou().getByTestId('needs-you-item').filter({ hasText: title });
const toast = (text) => app.page.getByRole('status').filter({ hasText: text });

async function open() {
  await app.page.goto(`${brain.origin}/#/`);
  await app.page.getByText('Connected', { exact: true }).waitFor();
}

test('approvals: approved, approved without effect, and denied, each with its toast; the list follows the brain', async () => {
  await brain.control('seed', {
    approvals: {
      pending: [
        { id: 'a1', tool: 'gmail_send', channel: 'voice' },
        { id: 'a2', summary: 'Pay the plumber £80', channel: 'telegram', done: false },
        { id: 'a3', summary: 'Delete old photos', channel: 'webhook' },
      ],
      recent: [],
    },
  });
  await open();
  await main().getByTestId('status-line').getByText('3 things need you.').waitFor();
  await row('Qev wants to use gmail_send').getByText('Asked out loud').waitFor();
  await row('Pay the plumber').getByText('Asked on Telegram').waitFor();

  await row('Qev wants to use gmail_send').getByRole('button', { name: 'Approve' }).click();
  await toast('Approved. Qev did it.').waitFor();
  await waitFor('gone', async () => (await row('gmail_send').count()) === 0);
  await row('Pay the plumber').getByRole('button', { name: 'Approve' }).click();
  await toast("Approved, but it didn't go through").waitFor();
  await row('Delete old photos').getByRole('button', { name: 'Deny' }).click();
  await toast("Denied. Qev won't do it.").waitFor();
  await waitFor('all answered', async () => (await main().getByTestId('needs-you-item').count()) === 0);
  await main().getByText('All quiet. Nothing needs you.').waitFor();
  const answered = (await brain.received()).filter((r) => r.path.startsWith('/api/approvals/')).map((r) => r.path);
  assert.deepEqual(answered, ['/api/approvals/a1/approve', '/api/approvals/a2/approve', '/api/approvals/a3/deny']);

  // One already answered elsewhere: the brain's refusal is told, and the list reloads.
  await brain.control('seed', { approvals: { pending: [{ id: 'gone', tool: 'x' }], recent: [] } });
  await brain.control('fail', { path: '/api/approvals/gone/deny', status: 404, body: { detail: 'No such approval' }, times: 1 });
  await row('Qev wants to use x').getByRole('button', { name: 'Deny' }).click();
  await app.page.getByRole('alert').filter({ hasText: "Couldn't deny: No such approval" }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('a run that asks a question: answered from Home, the run goes on', async () => {
  await brain.control('seed', {
    computers: [{ id: 'm1', name: 'Studio', online: true }],
    runs: [{ id: 'r1', computer_id: 'm1', status: 'needs_input', instruction: 'Book the flight', question: 'Window or aisle?', created: NOW - 120, steps: [] }],
  });
  await open();
  const item = row('Qev asks on Studio');
  await item.getByText('Window or aisle?').waitFor();
  await item.getByRole('textbox', { name: 'Your answer' }).fill('Window, please');
  await item.getByRole('button', { name: 'Reply' }).click();
  await toast('Sent to Qev').waitFor();
  await waitFor('the question gone', async () => (await row('Qev asks on Studio').count()) === 0);
  // Now in progress, on its computer.
  const progress = main().getByRole('region', { name: 'In progress' });
  await progress.getByText('Book the flight').waitFor();
  await progress.getByText('On Studio · 1 steps').waitFor();
  await progress.getByText('2 min').waitFor();
  const replies = (await brain.received()).filter((r) => r.path === '/api/computer-runs/r1/reply');
  assert.deepEqual(replies.map((r) => JSON.parse(r.body)), [{ text: 'Window, please' }]);
  assert.deepEqual(app.errors, []);
});

test('a failed task is dismissed for good; the inbox is cleared; recent chats and what is coming up', async () => {
  await brain.control('seed', {
    tasks: [{ id: 't1', status: 'failed', instruction: 'Back up the photos', finished: NOW - 600 }],
    inbox: [{ id: 1, text: 'Parcel at the door' }, { id: 2, text: 'Call Mum' }],
    schedule: [
      { id: 's1', kind: 'reminder', what: 'Water the plants', due: NOW + 3600 },
      { id: 's2', kind: 'timer', what: 'Tea', remaining_seconds: 300 },
      { id: 's3', kind: 'alarm', what: 'Paused', due: NOW + 60, paused: true },
    ],
    chats: [{ id: 'c1', title: 'Garden', preview: '**Tomatoes** need sun', updated: NOW - 30 }],
  });
  await open();
  await row('A task failed').getByText('Back up the photos').waitFor();
  await row('2 messages kept for later').getByText('Parcel at the door · Call Mum').waitFor();
  const coming = main().getByRole('region', { name: 'Coming up' });
  await coming.getByText('Water the plants').waitFor();
  const texts = await coming.getByRole('link').evaluateAll((ls) => ls.map((l) => [...l.children].map((c) => c.textContent)));
  assert.deepEqual(texts, [
    ['Today 15:05', 'Tea', 'timer'],
    ['Today 16:00', 'Water the plants', 'reminder'],
  ]);
  const recent = main().getByRole('region', { name: 'Recent chats' });
  await recent.getByText('Tomatoes need sun').waitFor();

  await row('A task failed').getByRole('button', { name: 'Dismiss' }).click();
  await waitFor('dismissed', async () => (await row('A task failed').count()) === 0);
  await row('2 messages kept for later').getByRole('button', { name: 'Clear' }).click();
  await toast('Cleared').waitFor();
  await main().getByText('All quiet. Nothing needs you.').waitFor();
  await app.page.reload();
  await main().getByText('All quiet. Nothing needs you.').waitFor();
  assert.deepEqual(await app.page.evaluate(() => JSON.parse(localStorage.getItem('orvel.home.dismissed'))), ['task-t1']);
  assert.deepEqual(app.errors, []);
});
