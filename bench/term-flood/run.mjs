// Terminal flood benchmark: the real app with its main page on the brain double, a page
// terminal whose agent writes "y" lines as fast as it is let (the `claude` double), for
// TERM_FLOOD_SECONDS (60). Prints the resident memory of the app and of each web process
// before the terminal opened, once its flood began and at its peak, where it stood every ten
// seconds, and how much went through; growth is counted from before the terminal opened.
//
//   make bench-term-flood     (ORVEL_BIN=build/orvel-agent, under a virtual display with
//                              a window manager: the page is driven with keys)
//
// Never fails on numbers.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { spawnBrain } from '../../tests/brain/launch.mjs';
import { envFor, launch, makeHome, sleep, startBus, stop, waitFor } from '../../tests/e2e/harness.mjs';
import {
  floodBytes, floodEnv, installClaude, openFloodingTerminal, residentBytes as rss, seedCode, webProcesses,
} from '../../tests/e2e/terminal-flood.mjs';

const SECONDS = Number(process.env.TERM_FLOOD_SECONDS ?? 60);
const SAMPLE_MS = 250;
const TOKEN = 'bench';
const MIB = 1024 * 1024;

const log = (text) => process.stderr.write(`bench: ${text}\n`);

async function procText(pid, file) {
  return readFile(`/proc/${pid}/${file}`, 'utf8').catch(() => '');
}

// Processor time used so far, in seconds (user and system).
async function cpuSeconds(pid) {
  const stat = await procText(pid, 'stat');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11] ?? 0) + Number(fields[12] ?? 0)) / 100; // utime, stime in clock ticks
}

const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;

const cleanups = [];
async function cleanupAll() {
  while (cleanups.length) {
    try {
      await cleanups.pop()();
    } catch (err) {
      log(`cleanup: ${err.message}`);
    }
  }
}
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    await cleanupAll();
    process.exit(130);
  });
}

async function main() {
  const brain = await spawnBrain(['--token', TOKEN]);
  cleanups.push(brain.stop);
  await seedCode(brain);
  const bus = await startBus();
  cleanups.push(bus.stop);
  const home = await makeHome();
  cleanups.push(home.cleanup);
  await installClaude(home.home);
  await mkdir(home.dataDir, { recursive: true });
  await writeFile(join(home.dataDir, 'settings.json'), JSON.stringify({
    profiles: [{ id: 'b1', name: 'Bench brain', url: brain.origin, token: TOKEN }],
    activeProfile: 'b1',
  }));
  const app = launch({ ...envFor(home.home, bus), ...floodEnv(home.home) });
  cleanups.push(() => (app.exit ? null : stop(app).catch(() => app.child.kill('SIGKILL'))));
  const pid = app.child.pid;

  // The page settles on the brain before the terminal opens: that is the baseline.
  await waitFor('the page on the brain', async () => (await brain.control('received')).some((r) => r.path === '/api/code'), 30000);
  await sleep(3000);
  const webBefore = new Map();
  for (const web of await webProcesses(pid)) webBefore.set(web, await rss(web));
  const appBefore = await rss(pid);
  log(`app ${mib(appBefore)} before the terminal; web processes ${[...webBefore.values()].map(mib).join(', ')}`);

  await openFloodingTerminal({ app, brain, home: home.home, mib: 1 });
  log(`flooding for ${SECONDS} s`);
  const webs = await webProcesses(pid);
  const peak = { app: appBefore, web: new Map(webs.map((w) => [w, webBefore.get(w) ?? 0])) };
  // The terminal view itself (its widget, its scrollback) before the flood is under way.
  const atStart = { app: await rss(pid), web: new Map(await Promise.all(webs.map(async (w) => [w, await rss(w)]))) };
  const startBytes = await floodBytes(home.home);
  const startCpu = { app: await cpuSeconds(pid), web: new Map(await Promise.all(webs.map(async (w) => [w, await cpuSeconds(w)]))) };
  const began = performance.now();
  let samples = 0;
  let nextMark = 10;
  while (performance.now() - began < SECONDS * 1000) {
    const appNow = await rss(pid);
    const webNow = await Promise.all(webs.map(rss));
    peak.app = Math.max(peak.app, appNow);
    webs.forEach((w, i) => peak.web.set(w, Math.max(peak.web.get(w), webNow[i])));
    samples += 1;
    // Every ten seconds, where memory stands: flat, or climbing with the flood.
    if ((performance.now() - began) / 1000 >= nextMark) {
      log(`${nextMark} s: app ${mib(appNow)}, web ${webNow.map(mib).join(', ')}, ${mib((await floodBytes(home.home)) - startBytes)} through`);
      nextMark += 10;
    }
    await sleep(SAMPLE_MS);
  }
  const seconds = (performance.now() - began) / 1000;
  const through = (await floodBytes(home.home)) - startBytes;
  const appEnd = await rss(pid);

  const lines = [
    `terminal flood, ${seconds.toFixed(1)} s, ${samples} samples every ${SAMPLE_MS} ms`,
    `through the terminal: ${mib(through)} (${(through / MIB / seconds).toFixed(1)} MiB/s)`,
    `app        before ${mib(appBefore)}  at the start ${mib(atStart.app)}  peak ${mib(peak.app)}  growth ${mib(peak.app - appBefore)}` +
      `  at the end ${mib(appEnd)}` +
      `  cpu ${((await cpuSeconds(pid)) - startCpu.app).toFixed(1)} s`,
  ];
  for (const w of webs) {
    const before = webBefore.get(w);
    lines.push(`web ${String(w).padEnd(6)} before ${before === undefined ? 'none' : mib(before)}  at the start ${mib(atStart.web.get(w))}` +
      `  peak ${mib(peak.web.get(w))}` +
      `  growth ${before === undefined ? '-' : mib(peak.web.get(w) - before)}  at the end ${mib(await rss(w))}` +
      `  cpu ${((await cpuSeconds(w)) - startCpu.web.get(w)).toFixed(1)} s`);
  }
  process.stdout.write(`${lines.join('\n')}\n`);
  const quitBegan = performance.now();
  await stop(app);
  process.stdout.write(`SIGTERM ended the app in ${Math.round(performance.now() - quitBegan)} ms\n`);
}

try {
  await main();
} finally {
  await cleanupAll();
}
