// Records of the wrong shape from the brain: fields that are objects, numbers, null or
// 100,000-character text, in every list and record the views read. No page shows its error
// view or throws, and React reports nothing.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { garble, VARIANTS } from '../brain/garble.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;
let problems;

// Page errors, and what the page logs as an error (React reports a render it gave up on
// there); a request the brain refused is the brain's business, not the page's.
function watch(page) {
  const seen = [];
  page.on('pageerror', (e) => seen.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/^Failed to load resource/.test(m.text())) seen.push(`console: ${m.text().slice(0, 300)}`);
  });
  return seen;
}

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
  problems = watch(app.page);
});

const auth = { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' };
const post = (path, body) => fetch(`${brain.api}${path}`, { method: 'POST', headers: auth, body: JSON.stringify(body) });

// The answer to GET `path`, whatever the brain holds (the double's scripted answer).
const answerWith = (path, body) => brain.control('fail', { path, method: 'GET', status: 200, body });

// Every request of the page has had its answer, none has started for a moment, and the view
// shows no loading placeholder (a view's code arrives, then it asks for its records).
function quiet(page) {
  let inFlight = 0;
  let changed = Date.now();
  const bump = (d) => () => {
    inFlight += d;
    changed = Date.now();
  };
  page.on('request', bump(1));
  page.on('requestfinished', bump(-1));
  page.on('requestfailed', bump(-1));
  const loading = () => page.locator('[data-testid="view-skeleton"], main [role="status"][aria-label^="Loading"]').count();
  return () => waitFor('the page to settle', async () => inFlight <= 0 && Date.now() - changed > 100 && !(await loading()), 20000, 25);
}

const errorView = () => app.page.getByRole('heading', { name: 'Something went wrong' });

async function visit(path, settled) {
  await app.page.evaluate((p) => (location.hash = p), path);
  await app.page.getByRole('complementary', { name: 'Sidebar' }).or(errorView()).first().waitFor();
  await settled();
  assert.equal(await errorView().count(), 0, `${path} shows the error view`);
  assert.deepEqual(problems, [], `${path}: ${problems.join('\n')}`);
}

const CHAT = { id: 'c1', title: 'Plans', updated: NOW - 60, preview: 'hello', messages: [{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'hello' }] };

// Each record reaches the view through a path of its own: the sidebar on every route, the
// code agents' list and page, the apps of Settings › Connections.
const CODE = { available: true, where: 'this computer', repos: [{ path: '/home/ana/orvel', name: 'orvel' }] };
const OBJECT_FIELDS = [
  [
    'a chat title',
    () => answerWith('/api/chats', [{ ...CHAT, title: { text: 'Plans' } }, { id: 'c2', title: 'Groceries', updated: NOW - 30 }]),
    ['/', '/voice', '/computers', '/automations', '/notes', '/settings/general', '/chat/c1', '/chat/c2'],
    () => app.page.getByRole('complementary', { name: 'Sidebar' }).getByRole('link', { name: 'Groceries' }),
  ],
  [
    'an agent name',
    () =>
      brain.control('seed', {
        code: { ...CODE, agents: [{ id: 'a1', name: { text: 'Fix login' }, repo: 'orvel', repo_path: '/home/ana/orvel', state: 'working', started: NOW - 100 }] },
      }),
    ['/', '/code?agent=a1', '/code'],
    () => app.page.getByRole('complementary', { name: 'Sidebar' }).getByRole('link', { name: 'a1' }),
  ],
  [
    'an app name',
    () => brain.control('seed', { apps: { configured: true, apps: [{ slug: 'gmail', name: { text: 'Gmail' }, blurb: 'Mail', connected: true, enabled: true }] } }),
    ['/', '/settings/connections'],
    () => app.page.getByTestId('app-row').filter({ hasText: 'Mail' }).getByText('In use'),
  ],
];

for (const [what, setUp, paths, stillShown] of OBJECT_FIELDS) {
  test(`${what} that is an object breaks no route`, async () => {
    await setUp();
    const settled = quiet(app.page);
    await app.page.goto(`${brain.origin}/#${paths[0]}`);
    for (const path of paths) await visit(path, settled);
    // The rest of the records still show.
    await stillShown().first().waitFor();
  });
}

// Good records of every kind, so that the garbled answers have every field to garble.
async function seedEverything() {
  await brain.control('seed', {
    chats: [CHAT],
    runs: [
      {
        id: 'r1', computer_id: 'pc1~1', computer_name: 'Studio', instruction: 'Open the mail', status: 'needs_input', created: NOW - 60, finished: null,
        steps: [{ n: 1, kind: 'action', text: '', action: { name: 'computer', input: { action: 'left_click', coordinate: [10, 20] } }, frame: 1, at: NOW - 50 }, { n: 2, kind: 'note', text: 'Looking **here**', at: NOW - 40 }],
        summary: 'So far **good**', question: 'Which one?',
      },
    ],
    tasks: [
      { id: 't1', instruction: 'Research desks', status: 'done', created: NOW - 3600, finished: NOW - 3000, round: 1, missing: 'Prices', done_when: 'a table', channel: 'voice', error: '', summary: 'Three desks', report: '# Desks\n\n| a | b |\n|---|---|\n| 1 | 2 |' },
      { id: 't2', instruction: 'Book a table', status: 'failed', created: NOW - 600, finished: NOW - 500, error: 'No answer' },
    ],
    inbox: [{ text: 'Call the supplier' }],
    schedule: [
      { id: 's1', kind: 'timer', what: 'Pasta', text: 'Pasta', when: '10 Jun 15:10', due: NOW + 300, repeat: 'none', repeat_kind: 'none', days: [], paused: false, channel: 'voice' },
      { id: 's2', kind: 'alarm', what: 'Wake up', text: 'Wake up', when: '11 Jun 07:30', remaining_seconds: 60000, repeat: 'weekly (mon, tue)', repeat_kind: 'weekly', days: ['mon', 'tue'], paused: true, channel: 'telegram' },
    ],
    computers: [
      { id: 'pc1', name: 'Studio', os: 'macos', kind: 'desktop', url: 'ws://10.0.0.2:8000/ws', screen: { width: 1440, height: 900 }, online: true, status: 'needs_permission', status_detail: 'Allow Screen Recording', busy: { run: 'r1', instruction: 'Open the mail' }, viewers: 1, last_seen: NOW - 10, allow_agent: true, allow_control: true, ask_first: true },
    ],
    apps: { configured: true, apps: [{ slug: 'gmail', name: 'Gmail', blurb: 'Mail', connected: false, enabled: true, needs_setup: false }] },
    code: {
      available: true,
      where: 'this computer',
      repos: [{ path: '/home/ana/orvel', name: 'orvel' }],
      agents: [
        {
          id: 'a1', name: 'Fix login', repo: 'orvel', repo_path: '/home/ana/orvel', cwd: '/home/ana/orvel/.claude/worktrees/fix', state: 'blocked', started: NOW - 900, qev: true,
          job: { state: 'done', pr: 'https://git.example/pr/1', summary: 'Fixed it', task: 'Fix the login' },
          branch: 'fix-login', pr: 'https://git.example/pr/1', pending: 'run `npm test`', log: [{ role: 'user', text: 'Fix it' }, { role: 'tool', text: 'Read a.js' }, { role: 'assistant', text: 'Done **now**' }],
        },
      ],
    },
    approvals: { pending: [{ id: 'ap1', summary: 'Send the mail', tool: 'gmail_send', channel: 'voice' }], recent: [{ id: 'ap0', summary: 'Old', tool: 'x', decision: 'approved' }] },
    alarms: [{ id: 'al1', label: 'Wake', time: '07:30', due: NOW }],
  });
  await brain.control('notes', {
    notes: [
      { path: 'Home.md', content: '---\ndate: [2026-06-10]\ntags: a\n---\n# Home\n\nSee [[Projects/Plan]].', modified: NOW - 100 },
      { path: 'Projects/Plan.md', content: '# Plan\n\nBack to [[Home]].' },
    ],
  });
  await brain.control('assistant', {
    settings: { claude_model: 'claude-sonnet-4-5', task_model: 'claude-opus-4-1', instructions: 'Be brief', computer_model: 'claude-opus-4-1', computer_max_steps: 50, voice_id: 'v1', voice_model: 'alloy', follow_up_seconds: 8, max_turn_wait_seconds: 1.2, memory_minutes: 30, stop_phrases: 'stop, thanks' },
    voices: [{ id: 'v1', name: 'Ana', description: 'Warm', preview: null }],
    memory: [{ id: 'f1', text: 'Coffee black', created: 'today' }],
    conversations: [{ id: 'n1', when: 'Yesterday', at: NOW - 86400, channel: 'voice', summary: 'We talked' }],
    voice_profiles: [{ name: 'Ana', samples: 3 }],
    skills: [
      { name: 'weekly-review', description: 'Review the week', body: '## Procedure\n1. Look', triggers: ['review', 'plan'], created_by: 'qev', uses: 2, last_used: NOW - 100, archived: false },
      { name: 'old-one', description: 'Old', body: '', triggers: [], created_by: 'owner', uses: 0, archived: true },
    ],
  });
  await brain.control('connections', {
    connectors: [
      { slug: 'github', name: 'GitHub', kind: 'app', audience: 'operator', blurb: 'Code', why: 'Sign in', fields: [{ key: 'id', label: 'Client ID', help: 'From GitHub', placeholder: 'Iv1', secret: false, set: true, preview: 'Iv1.ab' }], steps: [{ text: 'Make an **app**', link: 'https://git.example', copy: 'https://cb.example', note: false }], then: 'Then sign in', auth: { type: 'oauth' } },
    ],
    mcp_servers: [{ id: 'm1', name: 'Linear', url: 'https://mcp.example', headers: { Authorization: 'x' }, enabled: true, status: 'ok', tools: ['search'], error: '' }],
    home: [{ name: 'Lamp', area: ['Living room'], domain: 'light', state: 'on', attributes: { brightness: 128, unit_of_measurement: '%', current_temperature: '21', temperature: 22, volume_level: 0.5 } }],
    permissions: [{ tool: 'gmail_send', description: 'Send mail', source: 'mcp:m1', policy: 'ask', default: 'ask' }],
    webhooks: {
      incoming: [{ id: 'w1', name: 'Deploys', instruction: 'Tell me', quiet: true, enabled: true, calls: 2, last_call: NOW - 100, url: 'https://hook.example/w1' }],
      outgoing: [{ id: 'o1', url: 'https://out.example', events: ['task_done'], signed: true, last_status: 200, enabled: true }],
    },
  });
  await brain.control('usage', {
    days: {
      30: {
        total_cost: 3.2, total_tokens: 12000, total_calls: 40, tts_characters: 900,
        days: [{ day: '2026-06-09', cost: 1.2, calls: 10, tokens: 5000 }, { day: '2026-06-10', cost: 2, calls: 30, tokens: 7000 }],
        models: [{ model: 'claude-sonnet-4-5', calls: 40, in: 1000, out: 500, cr: 300, cw: 20, cost: 3.2 }],
        channels: [{ channel: 'voice', calls: 40, tokens: 12000, cost: 3.2 }],
        note: 'Estimates',
      },
    },
  });
  await brain.control('logs', { lines: [{ level: 'ERROR', source: 'brain', text: 'It broke' }, { level: 'INFO', source: 'voice', text: 'Woke up' }] });
  await brain.control('system', { owner: 'Ana Lima', timezone: 'Europe/Lisbon', city: 'Lisbon', public_url: 'https://qev.example', services: { anthropic: true, home_assistant: false } });
  await brain.control('device', { name: 'Kitchen', connected: true });
  await brain.control('device', { name: 'Kitchen', state: 'listening' });
  const routine = await post('/api/routines', { phrase: 'goodnight', instructions: 'Lights off' });
  assert.equal(routine.status, 200);
  for (const event of EVENTS) await brain.control('events/emit', { event });
}

// One event of each kind the views read, as the brain sends them.
const EVENTS = [
  { type: 'user', text: 'Hello', typed: true, device: 'Kitchen' },
  { type: 'latency', seconds: 1.5 },
  { type: 'assistant', text: 'Hi there', interrupted: true, device: 'Kitchen' },
  { type: 'announcement', text: 'Dinner', devices: 2 },
  { type: 'system', text: 'Restarted' },
  { type: 'notification', text: 'Task done' },
  { type: 'state', device: 'Kitchen', state: 'thinking', reason: 'asked' },
  { type: 'task', id: 't1', status: 'done', instruction: 'Research desks' },
  { type: 'schedule', count: 1 },
  { type: 'scheduled_fired', kind: 'timer', text: 'Pasta' },
  { type: 'chat', chat: 'c1', event: 'tool_end', name: 'search', ok: true },
  { type: 'computers', reason: 'added' },
  { type: 'computer_run', id: 'r1', status: 'needs_input', question: 'Which one?' },
  { type: 'surface', title: 'Weather', app: 'weather' },
  { type: 'surface_close', app: 'weather', result: 'closed' },
  { type: 'something_new', detail: { a: 1 } },
];

// Where the views read records; some open a part of their view that reads more. A list takes
// every wrong value in every field in each round; a record of its own (`single`: the status,
// an overview, a note, a chat) takes each only over all the rounds.
const PLACES = [
  { path: '/', single: true },
  { path: '/', steps: [openPalette] },
  { path: '/chat/c1', single: true },
  { path: '/chat/new' },
  { path: '/voice' },
  { path: '/computers' },
  { path: '/computers/pc1~1', single: true },
  { path: '/computers/pc1~1', steps: [clickIf((page) => page.getByRole('radio', { name: 'Details' }))] },
  { path: '/automations?tab=scheduled' },
  { path: '/automations?tab=routines' },
  { path: '/automations?tab=tasks', steps: [openEach('[data-testid="task-row"] button[aria-expanded]')] },
  { path: '/code', single: true },
  { path: '/code?agent=a1~1', single: true },
  { path: '/notes', single: true },
  { path: '/notes/Home.md', single: true },
  { path: '/notes/today', single: true },
  { path: '/settings/general', single: true },
  { path: '/settings/voice', single: true },
  { path: '/settings/memory' },
  { path: '/settings/memory', steps: [clickIf((page) => page.getByRole('radio', { name: 'Conversation notes' }))] },
  { path: '/settings/people' },
  { path: '/settings/skills', steps: [openEach('main li button[aria-expanded]')] },
  { path: '/settings/permissions', single: true },
  { path: '/settings/connections', single: true },
  { path: '/settings/webhooks', single: true },
  { path: '/settings/usage', single: true, steps: [clickIf((page) => page.getByRole('button', { name: 'Show table' }))] },
  { path: '/settings/activity' },
  { path: '/settings/activity', steps: [clickIf((page) => page.getByRole('radio', { name: 'Logs' }))] },
  { path: '/settings/about', single: true },
];

// The palette lists the chats it finds.
async function openPalette(page) {
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await page.keyboard.press('Control+k');
  await palette.getByRole('combobox').fill('a');
  await palette.getByRole('group', { name: 'Results' }).waitFor();
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
}

// A click on what the view shows, when it shows it (garbled records may leave it out).
function clickIf(find) {
  return async (page) => {
    const target = find(page);
    if (await target.count()) await target.first().click();
  };
}

// Opens each of the first few disclosures in turn.
function openEach(selector) {
  return async (page) => {
    const n = Math.min(await page.locator(selector).count(), 8);
    for (let i = 0; i < n; i++) await page.locator(selector).nth(i).click();
  };
}

test('every route reads garbled records of every kind without breaking', async () => {
  await seedEverything();
  const settled = quiet(app.page);
  for (let round = 0; round < VARIANTS; round++) {
    await brain.control('garble', { round, records: EVENTS.length });
    await app.page.goto(`${brain.origin}/#/`);
    await visit('/', settled);
    // The events stream carries garbled events too, as they come: a list, whole in one round.
    if (round === 0) {
      await app.page.getByText('Connected', { exact: true }).waitFor();
      for (const event of garble(EVENTS, round, { records: EVENTS.length, copy: 0 })) {
        await brain.control('events/send', { event });
      }
    }
    for (const { path, single, steps = [] } of PLACES) {
      if (round > 0 && !single) continue;
      await visit(path, settled);
      for (const step of steps) {
        await step(app.page);
        await settled();
        assert.equal(await errorView().count(), 0, `${path} (round ${round}) shows the error view`);
        assert.deepEqual(problems, [], `${path} (round ${round}): ${problems.join('\n')}`);
      }
    }
  }
});
