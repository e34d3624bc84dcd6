// The Code view against the brain double: new work, an agent's actions and conversation,
// and the desktop terminal through the bridge stand-in.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, sleep, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls, emitDesktop } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
});

const REPOS = [
  { path: '/home/ana/src/orvel', name: 'orvel' },
  { path: '/home/ana/src/garden', name: 'garden' },
];
const agent = (id, state, extra = {}) => ({
  id,
  name: `Agent ${id}`,
  repo: 'orvel',
  repo_path: '/home/ana/src/orvel',
  cwd: '/home/ana/src/orvel',
  state,
  started: NOW - 600,
  qev: false,
  job: { state, pr: null, summary: '', task: 'Fix it' },
  ...extra,
});
const seedCode = (agents) => brain.control('seed', { code: { available: true, where: 'Workbench', repos: REPOS, agents } });
const posts = async (prefix) => (await brain.received()).filter((r) => r.method === 'POST' && r.path.startsWith(prefix));
const hash = () => app.page.evaluate(() => location.hash);

test('new work: a short task is refused and nothing is sent; a sentence starts a session', async () => {
  await seedCode([agent('a1', 'done')]);
  await app.page.goto(`${brain.origin}/#/code`);
  await app.page.getByText('Claude Code on Workbench').waitFor();
  // The repository the agents worked in is chosen at first.
  await app.page.getByRole('button', { name: 'orvel', pressed: true }).waitFor();
  await app.page.getByLabel('Choose repository').selectOption({ label: 'garden' });
  const box = app.page.getByPlaceholder('Describe a task for garden');
  await box.fill('Fix tests');
  await box.press('Enter');
  await app.page.getByText('Describe the work in a sentence').waitFor();
  assert.deepEqual(await posts('/api/code/work'), []);

  await app.page.getByRole('switch', { name: 'Own worktree' }).click();
  await app.page.getByLabel('Model').selectOption('sonnet');
  await box.fill('Fix the flaky tests');
  await box.press('Enter');
  await waitFor('the new agent', async () => (await hash()).startsWith('#/code?agent='));
  const [work] = await posts('/api/code/work');
  assert.deepEqual(JSON.parse(work.body), { task: 'Fix the flaky tests', repo: '/home/ana/src/garden', worktree: true, model: 'sonnet' });
  await app.page.getByRole('main').getByText('Fix the flaky tests').first().waitFor();
  assert.deepEqual(app.errors, []);
});

test('a blocked agent: the request shows its commands as code, and Allow answers it', async () => {
  await seedCode([agent('b1', 'blocked', { pending: 'run `npm test` in `web`', log: [{ role: 'user', text: 'Run the tests' }, { role: 'tool', text: 'Bash(npm test)' }, { role: 'assistant', text: 'It **passes**.' }] })]);
  await app.page.goto(`${brain.origin}/#/code?agent=b1`);
  const bar = app.page.getByRole('alert');
  await bar.getByText('It wants to', { exact: false }).waitFor();
  assert.deepEqual(await bar.locator('code').allTextContents(), ['npm test', 'web']);
  const conversation = app.page.getByTestId('conversation');
  await conversation.getByText('⏺ Bash(npm test)').waitFor();
  await conversation.locator('strong', { hasText: 'passes' }).waitFor();
  // No reply box while it waits on a permission.
  assert.equal(await app.page.getByPlaceholder("Tell it what's next").count(), 0);

  await bar.getByRole('button', { name: 'Allow' }).click();
  await app.page.getByText('Allowed').waitFor();
  const [answer] = await posts('/api/code/agents/b1/answer');
  assert.deepEqual(JSON.parse(answer.body), { allow: true });
  await waitFor('bar gone', async () => (await app.page.getByRole('alert').count()) === 0);
  await app.page.getByRole('button', { name: 'Stop' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('a finished agent: View PR only with a pull request, reply, merge asks first, remove returns to new work', async () => {
  await seedCode([agent('d1', 'done', { pr: 'https://example.test/pr/7', branch: 'fix-tests', cwd: '/home/ana/src/orvel/.claude/worktrees/d1' }), agent('d2', 'stopped')]);
  await app.page.goto(`${brain.origin}/#/code?agent=d2`);
  await app.page.getByRole('button', { name: 'Open PR' }).waitFor();
  assert.equal(await app.page.getByRole('button', { name: 'View PR' }).count(), 0);

  await app.page.goto(`${brain.origin}/#/code?agent=d1`);
  await app.page.getByRole('button', { name: 'View PR' }).waitFor();
  await app.page.getByText('orvel · fix-tests').waitFor();
  const reply = app.page.getByPlaceholder("Tell it what's next");
  await reply.fill('Also update the docs');
  await reply.press('Control+Enter');
  await app.page.getByText('Sent. It carries on from where it left off.').waitFor();
  assert.deepEqual(JSON.parse((await posts('/api/code/agents/d1/send'))[0].body), { prompt: 'Also update the docs' });

  await seedCode([agent('d1', 'done', { cwd: '/home/ana/src/orvel/.claude/worktrees/d1' })]);
  await app.page.getByRole('button', { name: 'Merge' }).click();
  const merge = app.page.getByRole('dialog', { name: 'Merge Agent d1?' });
  await merge.getByRole('button', { name: 'Merge' }).click();
  await app.page.getByText("Asked it to merge. Qev will tell you when it's merged.").waitFor();

  await seedCode([agent('d1', 'done', { cwd: '/home/ana/src/orvel/.claude/worktrees/d1' })]);
  await app.page.getByRole('button', { name: 'More actions' }).click();
  await app.page.getByRole('menuitem', { name: 'Remove' }).click();
  const remove = app.page.getByRole('dialog', { name: 'Remove Agent d1?' });
  await remove.getByText("Removes the agent and its worktree (kept if it has commits that aren't pushed anywhere). Its changes in the repository stay.").waitFor();
  await remove.getByRole('button', { name: 'Remove' }).click();
  await app.page.getByText('Removed', { exact: true }).waitFor();
  await waitFor('new work', async () => (await hash()) === '#/code');
  assert.deepEqual(app.errors, []);
});

// The terminal's screen as text, row by row.
const screenText = () => app.page.getByTestId('agent-terminal').locator('.xterm-rows').innerText();
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

test('desktop terminal: bytes split across events, other ids ignored, typing, exit and "Attach again", closed on leaving', async () => {
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await seedCode([agent('t1', 'working')]);
  await app.page.goto(`${brain.origin}/#/code?agent=t1`);
  await app.page.getByRole('radio', { name: 'Terminal', checked: true }).waitFor();
  await waitFor('opened', async () => (await desktopCalls(app.page)).some(([n]) => n === 'terminal.open'));
  const open = (await desktopCalls(app.page)).find(([n]) => n === 'terminal.open');
  assert.equal(open[1], 't1');
  assert.ok(Number.isInteger(open[2]) && Number.isInteger(open[3]), `integer size: ${open}`);
  await sleep(200);

  // "café ✓" with "é" and "✓" each cut between two events.
  await emitDesktop(app.page, 'term:data', { id: 'term-1', data: b64([0x63, 0x61, 0x66, 0xc3]) });
  await emitDesktop(app.page, 'term:data', { id: 'term-1', data: b64([0xa9, 0x20, 0xe2, 0x9c]) });
  await emitDesktop(app.page, 'term:data', { id: 'term-2', data: b64(Buffer.from('not mine')) });
  await emitDesktop(app.page, 'term:data', { id: 'term-1', data: b64([0x93]) });
  await waitFor('text shown', async () => (await screenText()).includes('café ✓'));
  assert.ok(!(await screenText()).includes('not mine'));
  // Each chunk of this terminal is acknowledged, with its size, once the widget has taken it.
  const acks = async () => (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.ack');
  await waitFor('acknowledged', async () => (await acks()).length === 3);
  assert.deepEqual(await acks(), [['terminal.ack', 'term-1', 4], ['terminal.ack', 'term-1', 4], ['terminal.ack', 'term-1', 1]]);

  await app.page.getByTestId('agent-terminal').click();
  await app.page.keyboard.type('y');
  await app.page.keyboard.press('Enter');
  await waitFor('typed', async () => (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.write').length >= 2);
  const writes = (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.write');
  assert.deepEqual(writes, [['terminal.write', 'term-1', 'y'], ['terminal.write', 'term-1', '\r']]);

  await emitDesktop(app.page, 'term:exit', { id: 'term-2' });
  await sleep(100);
  assert.equal(await app.page.getByText('Detached from the agent. It keeps running.').count(), 0);
  await emitDesktop(app.page, 'term:exit', { id: 'term-1' });
  await app.page.getByText('Detached from the agent. It keeps running.').waitFor();
  await app.page.getByRole('button', { name: 'Attach again' }).click();
  await waitFor('opened again', async () => (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.open').length === 2);
  await waitFor('bar gone', async () => (await app.page.getByText('Detached from the agent.', { exact: false }).count()) === 0);

  // The conversation tab keeps the terminal attached; leaving the agent closes it.
  await app.page.getByRole('radio', { name: 'Conversation' }).click();
  await app.page.getByTestId('conversation').waitFor();
  assert.equal((await desktopCalls(app.page)).filter(([n]) => n === 'terminal.close').length, 1);
  await app.page.evaluate(() => (location.hash = '#/code'));
  await waitFor('closed', async () => (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.close').length === 2);
  const closes = (await desktopCalls(app.page)).filter(([n]) => n === 'terminal.close').map((c) => c[1]);
  assert.deepEqual(closes, ['term-1', 'term-2']);
  assert.deepEqual(app.errors, []);
});

test('a failed reload of the code list keeps the open agent, its terminal and the reply typed; polling goes on', async () => {
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });
  await seedCode([agent('d1', 'done')]);
  await app.page.goto(`${brain.origin}/#/code?agent=d1`);
  await waitFor('the terminal opened', async () => (await desktopCalls(app.page)).some(([n]) => n === 'terminal.open'));
  await app.page.getByRole('radio', { name: 'Conversation' }).click();
  const reply = app.page.getByPlaceholder("Tell it what's next");
  await reply.fill('Half a tho');
  const codeLoads = async () => (await brain.received()).filter((r) => r.method === 'GET' && r.path === '/api/code').length;

  // The brain fails one reload of the list: the page stays as it was.
  await brain.control('fail', { path: '/api/code', method: 'GET', status: 503, times: 1 });
  let before = await codeLoads();
  await brain.control('events/emit', { event: { type: 'code' } });
  await waitFor('the failed reload', async () => (await codeLoads()) > before && (await brain.received()).every((r) => r.answered));
  await sleep(200);
  assert.equal(await app.page.getByRole('heading', { name: 'New session' }).count(), 0);
  assert.equal(await reply.inputValue(), 'Half a tho');
  assert.ok(!(await desktopCalls(app.page)).some(([n]) => n === 'terminal.close'), 'the terminal stays attached');

  // A working agent whose reload fails is still polled every 5 s.
  await seedCode([agent('d1', 'working')]);
  await app.page.getByText('Working…').waitFor();
  await brain.control('fail', { path: '/api/code', method: 'GET', status: 503, times: 1 });
  before = await codeLoads();
  await app.page.clock.fastForward(5100);
  await waitFor('the failed poll', async () => (await codeLoads()) === before + 1);
  await app.page.clock.fastForward(5100);
  await waitFor('the next poll', async () => (await codeLoads()) === before + 2);
  assert.ok(!(await desktopCalls(app.page)).some(([n]) => n === 'terminal.close'));
  assert.deepEqual(app.errors, []);
});
