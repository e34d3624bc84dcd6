// A brain with something in every list, so that every view draws its rows, controls and
// dialogs: used by the checks that walk all of them (layout, accessibility, screenshots).
import { NOW, TOKEN, useBrowserSuite, waitFor } from './helpers.mjs';
import { desktopPage } from './desktop-stub.mjs';
import { LAB } from './computer-fixtures.mjs';

const DAY = 86400;

// Thirty days of spending, none on every third day.
const usageDays = Array.from({ length: 30 }, (_, i) => {
  const day = new Date(Date.UTC(2026, 4, 12 + i)).toISOString().slice(0, 10);
  const cost = i % 3 === 0 ? 0 : 0.4 + (i % 5) * 0.3;
  return { day, cost, calls: cost ? 4 : 0, tokens: cost ? 12000 : 0 };
});

const ANSWER = [
  'Here is the plan:',
  '',
  '- [x] Book the hall',
  '- [ ] Send the invitations',
  '',
  '```js',
  "const guests = ['Ana', 'Ben', 'Caro', 'Dev', 'Eli', 'Fay', 'Gus', 'Hal', 'Ida', 'Jo', 'Kit', 'Lu'].map((name) => name.toUpperCase())",
  '```',
  '',
  '| Day | Guests | Room | Catering |',
  '| --- | --- | --- | --- |',
  '| Friday | 12 | Garden room on the ground floor | Vegetarian buffet |',
].join('\n');

export const FULL_BRAIN = {
  seed: {
    chats: [
      { id: 'c1', title: 'Party plans', updated: NOW - 60, pinned: true, messages: [{ role: 'user', text: 'Plan the party' }, { role: 'assistant', text: ANSWER }] },
      { id: 'c2', title: 'Running errand', updated: NOW - 3 * DAY, running: true },
    ],
    computers: [LAB, { id: 'vm', name: 'Test VM', os: 'windows', kind: 'direct', url: 'ws://10.0.0.5:8000/ws', online: false, status: 'offline', last_seen: NOW - 7200, allow_agent: true, allow_control: false }],
    runs: [{ id: 'r1', computer_id: 'lab', computer_name: 'Lab', status: 'needs_input', instruction: 'Book the flight', question: 'Window or aisle?', created: NOW - 120, steps: [] }],
    tasks: [{ id: 't1', status: 'failed', instruction: 'Back up the photos', created: NOW - 900, finished: NOW - 600 }],
    schedule: [{ id: 'x1', kind: 'timer', what: 'Pasta', remaining_seconds: 125 }],
    apps: { configured: true, apps: [{ slug: 'gmail', name: 'Gmail', blurb: 'Mail', connected: true, enabled: true }] },
    code: {
      available: true,
      where: 'Workbench',
      repos: [{ path: '/home/ana/src/orvel', name: 'orvel' }],
      agents: [{ id: 'a1', name: 'Fix the tests', repo: 'orvel', repo_path: '/home/ana/src/orvel', cwd: '/home/ana/src/orvel', state: 'blocked', started: NOW - 600, qev: true, job: { state: 'blocked', pr: null, summary: '', task: 'Fix the tests' } }],
    },
    approvals: { pending: [{ id: 'p1', tool: 'send_email', summary: 'Send the invitations to twelve guests', channel: 'panel' }], recent: [] },
  },
  connections: {
    mcp_servers: [{ id: 'm1', name: 'Issue tracker', url: 'https://mcp.example.com/issues', enabled: true, status: 'ok', tools: ['search'] }],
    webhooks: {
      incoming: [{ id: 'w1', name: 'Doorbell', instruction: 'Tell me who is at the door', quiet: false, enabled: true, url: 'https://brain.example/hooks/abc' }],
      outgoing: [{ id: 'o1', url: 'https://hooks.example.com/qev', events: ['task_done'], enabled: true }],
      event_types: ['task_done', 'computer_run', 'code', 'approval'],
    },
  },
  notes: {
    notes: [
      { path: 'Projects/Garden/Supplier pricing for the spring order.md', name: 'Supplier pricing for the spring order', content: '---\ntags: [garden]\n---\n# Supplier pricing\n\nSee [[Home]].\n\n- [ ] Ask for a discount' },
      { path: 'Home.md', name: 'Home', content: '# Home\n\nWelcome.' },
    ],
  },
  usage: { days: { 30: { total_cost: 12.7, total_tokens: 2_345_678, total_calls: 80, tts_characters: 15400, days: usageDays, models: [{ model: 'claude-sonnet-4-5', calls: 80, in: 1000, out: 500, cr: 3000, cw: 1000, cost: 12.7 }], channels: [{ channel: 'task', calls: 80, tokens: 2_345_678, cost: 12.7 }], note: 'Costs are estimates.' } } },
  logs: { lines: [{ level: 'INFO', source: 'voice', text: 'Kitchen woke up' }, { level: 'ERROR', source: 'tasks', text: 'Backup failed: the disk is full' }] },
  devices: ['Office speaker', 'Kitchen'],
};

// Fills the brain double with FULL_BRAIN (after a reset), each part through `change`.
export async function fillBrain(brain, change = (part) => part) {
  await brain.reset();
  await brain.control('clock', { now: NOW });
  for (const [route, part] of [['seed', 'seed'], ['connections', 'connections'], ['notes', 'notes'], ['usage', 'usage'], ['logs', 'logs']]) {
    await brain.control(route, change(FULL_BRAIN[part]));
  }
  for (const name of FULL_BRAIN.devices) await brain.control('device', { name, connected: true });
}

// The desktop bridge stand-in's set-up for a page signed in to `brain` (see desktop-stub.mjs).
export const desktopSetup = (brain) => ({ profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1' });

// Every place of the app, the desktop-only ones included, and the notes at a long path.
export const ROUTES = [
  '/', '/chat/new', '/chat/c1', '/voice', '/computers', '/computers/lab', '/computers/this',
  '/automations', '/automations?tab=tasks', '/automations?tab=scheduled', '/automations?tab=routines',
  '/code', '/code?agent=a1', '/notes', '/notes/Projects/Garden/Supplier%20pricing%20for%20the%20spring%20order.md',
  ...['general', 'voice', 'memory', 'people', 'skills', 'permissions', 'connections', 'webhooks', 'desktop', 'usage', 'activity', 'about'].map(
    (s) => `/settings/${s}`,
  ),
];

// The tests of a file on a desktop page signed in to a full brain: `app` (the page, once set
// up) and `open(path)`, which goes there and waits until its view has loaded; with `fresh`
// the page loads anew (a change of the hash alone keeps an open dialog).
export function useFullBrain() {
  const suite = { app: null };
  const { brain } = useBrowserSuite({
    async setUp({ brain: b, chromium: c }) {
      await fillBrain(b);
      suite.app = await desktopPage(c.browser, desktopSetup(b));
    },
  });
  suite.brain = brain;
  suite.open = async (path, { fresh = false } = {}) => {
    const { page } = suite.app;
    if (fresh) await page.goto('about:blank');
    await page.goto(`${brain.origin}/#${path}`);
    await page.getByRole('main').waitFor();
    await waitFor(`${path} loaded`, async () => (await page.locator('.animate-breathe.bg-sunken').count()) === 0);
    // What loaded last is drawn.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  };
  return suite;
}
