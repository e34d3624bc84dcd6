// A page terminal whose agent floods it, the way a user gets one: the `claude` double in the
// app's home plays `yes` on every attach, and the main page's Code view starts new work and
// shows its terminal. Used by terminal.test.mjs and the flood benchmark.
import { mkdir, readFile, readdir, symlink } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { activate, findWindows, pressKeys, sleep, typeText, waitFor } from './harness.mjs';

const FAKE_CLAUDE = fileURLToPath(new URL('../fakes/claude', import.meta.url));

// What the app's environment needs for it: the double's logs live in the home folder.
export const floodEnv = (home) => ({
  FAKE_CLAUDE_ATTACH_AS: 'f100d',
  FAKE_CLAUDE_AGENT_LOG: join(home, 'agent.jsonl'),
  FAKE_CLAUDE_RECORD: join(home, 'claude-runs.jsonl'),
});

// `claude` where the app looks first.
export async function installClaude(home) {
  await mkdir(join(home, '.local/bin'), { recursive: true });
  await symlink(FAKE_CLAUDE, join(home, '.local/bin/claude'));
}

const REPO = { path: '/srv/flood-repo', name: 'flood-repo' };

// A repository with one finished agent, so that new work has a repository chosen.
export const seedCode = (brain) => brain.control('seed', {
  code: {
    available: true,
    where: 'this computer',
    repos: [REPO],
    agents: [{
      id: 'd0e0d0e0-0000-4000-8000-000000000000', name: 'Earlier work', repo: REPO.name, repo_path: REPO.path,
      cwd: REPO.path, state: 'done', started: 1, qev: false, job: { state: 'done', pr: null, summary: '', task: 'x' },
    }],
  },
});

// The attached agent's log lines of one kind.
export async function agentEvents(home, kind) {
  const text = await readFile(join(home, 'agent.jsonl'), 'utf8').catch(() => '');
  return text.split('\n').filter(Boolean).flatMap((line) => {
    try {
      const e = JSON.parse(line);
      return e.kind === kind ? [e] : [];
    } catch {
      return []; // still being written
    }
  });
}

// Bytes the flooding agent has written to its terminal so far.
export const floodBytes = async (home) => (await agentEvents(home, 'flood')).at(-1)?.bytes ?? 0;

// Free of the app's one-key shortcuts ("g", "n", "?"), so that keys that land before the
// task box has the focus do nothing.
const TASK = 'Flood it all, repeat';

// With the main window shown and its page on the brain double: Code, new work, its terminal.
// Resolves once `mib` MiB went through the terminal, more than it holds unread, so the page
// keeps taking it.
export async function openFloodingTerminal({ app, brain, home, mib = 8, timeoutMs = 60000 }) {
  const [main] = await waitFor('the main window', async () => {
    const w = await findWindows(app.child.pid, { visibleOnly: true });
    return w.length && w;
  }, 30000);
  const asked = (path, method = 'GET') => brain.control('received')
    .then((received) => received.some((r) => r.method === method && r.path === path));
  await waitFor('the page on the brain', () => asked('/api/code'), 30000);
  // The Code view loads on demand: a try whose keys came too early is made again.
  for (let tries = 0; !(await asked('/api/code/work', 'POST')); tries += 1) {
    if (tries === 5) throw new Error('the page never started the new work');
    await activate(main);
    await pressKeys('g');
    await pressKeys('d');
    await sleep(1500);
    await typeText(TASK);
    await pressKeys('Return');
    await waitFor('the new work', () => asked('/api/code/work', 'POST'), 5000).catch(() => null);
  }
  await waitFor(`${mib} MiB through the terminal`, async () => (await floodBytes(home)) >= mib << 20, timeoutMs, 200);
}

const procText = (pid, file) => readFile(`/proc/${pid}/${file}`, 'utf8').catch(() => '');

// Resident memory of a process in bytes; 0 once it is gone.
export async function residentBytes(pid) {
  const kb = /^VmRSS:\s+(\d+) kB$/m.exec(await procText(pid, 'status'))?.[1];
  return kb ? Number(kb) * 1024 : 0;
}

// The app's own children for which `wanted(stat, args)` holds, by pid.
async function childrenOf(appPid, wanted) {
  const out = [];
  for (const entry of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await procText(entry, 'stat');
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid === appPid && wanted(stat, (await procText(entry, 'cmdline')).split('\0'))) out.push(Number(entry));
  }
  return out;
}

// The app's web processes (its pages), by pid.
export const webProcesses = (appPid) => childrenOf(appPid, (stat) => /\(WebKitWebProces/.test(stat));

// The app's `claude attach` children (its page terminals), by pid.
export const attachProcesses = (appPid) => childrenOf(appPid, (stat, args) => args.includes('attach'));
