// Forms that start, create or send something, with the brain slow to answer: Enter pressed
// twice and the button pressed as well make one request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, sleep, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const main = () => app.page.getByRole('main');
const dialog = (name) => app.page.getByRole('dialog', { name });

// Each form: how to reach it and fill it, the field Enter is pressed in (with `key`), its
// button, and the request it makes.
const FORMS = [
  {
    name: 'new Claude Code session',
    path: '/api/code/work',
    async open() {
      await brain.control('seed', { code: { available: true, where: 'Workbench', repos: [{ path: '/src/orvel', name: 'orvel' }], agents: [] } });
      await page().goto(`${brain.origin}/#/code`);
      await page().getByLabel('Choose repository').selectOption({ label: 'orvel' });
      const box = page().getByRole('textbox', { name: 'Task' });
      await box.fill('Fix the flaky tests');
      return { field: box, button: main().getByRole('button', { name: 'Start', exact: true }) };
    },
  },
  {
    name: 'background task',
    path: '/api/tasks',
    key: 'Control+Enter',
    async open() {
      await page().goto(`${brain.origin}/#/automations?tab=tasks`);
      const box = main().getByRole('textbox', { name: 'What should Qev work on?' });
      await box.fill('Compare three standing desks');
      return { field: box, button: main().getByRole('button', { name: 'Start task' }) };
    },
  },
  {
    name: 'direct computer',
    path: '/api/computers',
    async open() {
      await page().goto(`${brain.origin}/#/computers`);
      await page().getByRole('button', { name: 'Add computer' }).click();
      const d = dialog('Add a direct computer');
      await d.getByLabel('Address').fill('ws://10.0.0.9:8000/ws');
      await d.getByLabel('Name').fill('Win VM');
      return { field: d.getByLabel('Name'), button: d.getByRole('button', { name: 'Add computer' }) };
    },
  },
  {
    name: 'reminder',
    path: '/api/schedule',
    async open() {
      await page().goto(`${brain.origin}/#/automations?new=reminder`);
      const d = dialog('Schedule something');
      await d.getByLabel('Remind me to').fill('water the plants');
      return { field: d.getByLabel('Time'), button: d.getByRole('button', { name: 'Schedule' }) };
    },
  },
  {
    name: 'routine',
    path: '/api/routines',
    async open() {
      await page().goto(`${brain.origin}/#/automations?tab=routines`);
      await main().getByRole('button', { name: 'Create a routine' }).click();
      const d = dialog('New routine');
      await d.getByLabel('Qev does this').fill('Lights off downstairs');
      await d.getByLabel('When I say').fill('good night');
      return { field: d.getByLabel('When I say'), button: d.getByRole('button', { name: 'Save' }) };
    },
  },
  {
    name: 'incoming webhook',
    path: '/api/webhooks/incoming',
    async open() {
      await page().goto(`${brain.origin}/#/settings/webhooks`);
      await main().getByRole('button', { name: 'New incoming' }).click();
      const d = dialog('New incoming webhook');
      await d.getByLabel('What Qev does with each call').fill('Tell me about new issues');
      await d.getByLabel('Name').fill('GitHub');
      return { field: d.getByLabel('Name'), button: d.getByRole('button', { name: 'Create webhook' }) };
    },
  },
  {
    name: 'MCP server',
    path: '/api/mcp-servers',
    async open() {
      await page().goto(`${brain.origin}/#/settings/connections`);
      await main().getByRole('button', { name: 'Add server' }).click();
      const d = dialog('Add an MCP server');
      await d.getByLabel('Address').fill('https://mcp.linear.example/mcp');
      await d.getByLabel('Name').fill('Linear');
      return { field: d.getByLabel('Name'), button: d.getByRole('button', { name: 'Add and test' }) };
    },
  },
  {
    name: 'new note',
    path: '/api/notes/file',
    async open() {
      await brain.control('notes', { notes: [{ path: 'Home.md', content: 'x' }] });
      await page().goto(`${brain.origin}/#/notes?new=1`);
      const d = dialog('New note');
      await d.getByLabel('Name').fill('Plan');
      return { field: d.getByLabel('Name'), button: d.getByRole('button', { name: 'Create note' }) };
    },
  },
  {
    name: 'announcement',
    path: '/announce',
    async open() {
      await brain.control('device', { name: 'Kitchen', connected: true });
      await page().goto(`${brain.origin}/#/voice`);
      await page().getByRole('button', { name: 'Announce' }).click();
      const d = dialog('Announce');
      const box = d.getByLabel('What Qev should say');
      await box.fill("Dinner's ready.");
      const send = d.getByRole('button', { name: 'Announce' });
      await waitFor('the device', async () => !(await send.isDisabled()));
      return { field: box, button: send };
    },
  },
];

for (const form of FORMS) {
  test(`one request per submission: ${form.name}`, async () => {
    await brain.reset();
    await brain.control('clock', { now: NOW });
    const posts = async () => (await brain.received()).filter((r) => r.method === 'POST' && r.path === form.path);
    const { field, button } = await form.open();
    await brain.control('delay', { path: form.path, method: 'POST', hold: true });
    await field.press(form.key ?? 'Enter');
    await waitFor('the first request', async () => (await posts()).length === 1);
    // Again while it runs, by key and by button (a busy button may refuse the click).
    await field.press(form.key ?? 'Enter').catch(() => {});
    await button.click({ timeout: 1000 }).catch(() => {});
    await brain.control('release', {});
    await waitFor('the answer', async () => (await posts()).every((r) => r.answered));
    // Anything sent meanwhile was held too: release it, and look once everything is answered.
    await brain.control('release', {});
    await waitFor('every request answered', async () => (await brain.received()).every((r) => r.answered));
    assert.equal((await posts()).length, 1);
    assert.deepEqual(app.errors, []);
  });
}

// Buttons that act on something the brain has, pressed twice while the first press runs:
// one request.
const AGENT = { id: 'a1', name: 'Agent a1', repo: 'orvel', repo_path: '/src/orvel', cwd: '/src/orvel', started: NOW - 600, qev: false };
const seedAgent = (state) =>
  brain.control('seed', { code: { available: true, where: 'Workbench', repos: [{ path: '/src/orvel', name: 'orvel' }], agents: [{ ...AGENT, state, job: { state, pr: null, summary: '', task: 'Fix it' } }] } });
const ACTIONS = [
  {
    name: '"Run now" on a scheduled item',
    path: '/api/schedule/s1/run',
    async open() {
      await brain.control('seed', { schedule: [{ id: 's1', kind: 'reminder', what: 'Water the plants', due: NOW + 3600 }] });
      await page().goto(`${brain.origin}/#/automations`);
      return main().getByRole('button', { name: 'Run now' });
    },
  },
  {
    name: '"Open PR" on a finished agent',
    path: '/api/code/agents/a1/pr',
    async open() {
      await seedAgent('done');
      await page().goto(`${brain.origin}/#/code?agent=a1`);
      return main().getByRole('button', { name: 'Open PR' });
    },
  },
  {
    name: '"Allow" on a blocked agent',
    path: '/api/code/agents/a1/answer',
    async open() {
      await seedAgent('blocked');
      await page().goto(`${brain.origin}/#/code?agent=a1`);
      return main().getByRole('button', { name: 'Allow' });
    },
  },
];

for (const action of ACTIONS) {
  test(`one request per double press: ${action.name}`, async () => {
    const posts = async () => (await brain.received()).filter((r) => r.method === 'POST' && r.path === action.path);
    const button = await action.open();
    await brain.control('delay', { path: action.path, method: 'POST', ms: 600, times: 1 });
    await button.dblclick();
    await waitFor('the first request', async () => (await posts()).length >= 1);
    await waitFor('every request answered', async () => (await brain.received()).every((r) => r.answered));
    await sleep(200);
    assert.equal((await posts()).length, 1);
    // No error toast (a blocked agent's bar is an alert of its own).
    assert.equal(await page().getByRole('alert').filter({ hasNotText: /It wants to|It's waiting on you/ }).count(), 0);
    assert.deepEqual(app.errors, []);
  });
}

// Fields whose text goes out to be created or sent: what is typed while the brain answers
// stays in the field.
const TYPED = [
  {
    name: 'background task',
    path: '/api/tasks',
    key: 'Control+Enter',
    done: "Task started. Qev will tell you when it's done.",
    async open() {
      await page().goto(`${brain.origin}/#/automations?tab=tasks`);
      return main().getByRole('textbox', { name: 'What should Qev work on?' });
    },
  },
  {
    name: 'memory fact',
    path: '/api/memory',
    done: 'Qev will remember that',
    async open() {
      await page().goto(`${brain.origin}/#/settings/memory`);
      return main().getByRole('textbox', { name: 'Something Qev should remember' });
    },
  },
  {
    name: 'reply to a code agent',
    path: '/api/code/agents/a1/send',
    key: 'Control+Enter',
    done: 'Sent. It carries on from where it left off.',
    async open() {
      await seedAgent('done');
      await page().goto(`${brain.origin}/#/code?agent=a1`);
      return page().getByPlaceholder("Tell it what's next");
    },
    // The agent works on the reply, then waits again: the box comes back.
    settle: () => seedAgent('done'),
  },
  {
    name: 'new Claude Code session',
    path: '/api/code/work',
    async open() {
      await seedAgent('done');
      await page().goto(`${brain.origin}/#/code`);
      await page().getByLabel('Choose repository').selectOption({ label: 'orvel' });
      return main().getByRole('textbox', { name: 'Task' });
    },
    // The new session opens; back at "New session" the box has what was typed meanwhile.
    async settle() {
      await main().getByText('The first thing to do today').first().waitFor();
      await page().evaluate(() => (location.hash = '#/code'));
      await page().getByRole('heading', { name: 'New session' }).waitFor();
    },
  },
];

for (const form of TYPED) {
  test(`text typed while it goes out is kept: ${form.name}`, async () => {
    const field = await form.open();
    await field.fill('The first thing to do today');
    await brain.control('delay', { path: form.path, method: 'POST', hold: true, times: 1 });
    await field.press(form.key ?? 'Enter');
    await waitFor('the request', async () => (await brain.received()).some((r) => r.path === form.path && r.method === 'POST'));
    await field.fill('The next thing');
    await brain.control('release', {});
    await waitFor('every request answered', async () => (await brain.received()).every((r) => r.answered));
    if (form.done) await page().getByRole('status').filter({ hasText: form.done }).waitFor();
    await form.settle?.();
    assert.equal(await field.inputValue(), 'The next thing');
    assert.deepEqual(app.errors, []);
  });
}
