// Ours against sharp, interleaved so that a shared machine's drift hits both alike: each
// round runs the C++ benchmark's encode jobs once, then the same jobs through sharp, and
// the table gives each side's median over the rounds and the ratio ours / sharp.
// Usage: node compare.mjs BENCHMARKS_BINARY [rounds] [filter regex]
// (SCREENSHOT_BENCH_CAPTURE and SCREENSHOT_BENCH_INPUTS reach both sides.)
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [binary, roundsArg, filterArg] = process.argv.slice(2);
if (!binary) throw new Error('usage: node compare.mjs BENCHMARKS_BINARY [rounds] [filter]');
const rounds = Number(roundsArg ?? 7);
const filter = filterArg ?? '^(encode|file)/';
const here = dirname(fileURLToPath(import.meta.url));
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'inherit'] });

const ours = new Map();
const theirs = new Map();
const add = (map, name, ms) => (map.get(name) ?? map.set(name, []).get(name)).push(ms);
for (let r = 0; r < rounds; r++) {
  const report = JSON.parse(
    run(binary, [`--benchmark_filter=${filter}`, '--benchmark_format=json', '--benchmark_min_time=0.5']),
  );
  for (const b of report.benchmarks) add(ours, b.name, b.real_time);
  for (const s of JSON.parse(run('node', [join(here, 'run.mjs'), '10', '1', '--json', '--filter', filter])))
    add(theirs, s.name, s.ms);
  process.stderr.write(`round ${r + 1} of ${rounds}\n`);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
console.log(`medians of ${rounds} interleaved rounds`);
console.log('| case | ours | sharp | ratio |\n|---|---|---|---|');
for (const [name, xs] of ours) {
  const o = median(xs);
  const t = theirs.has(name) ? median(theirs.get(name)) : null;
  console.log(`| ${name} | ${o.toFixed(1)} ms | ${t === null ? 'not measured' : `${t.toFixed(1)} ms`} | ${t === null ? '' : (o / t).toFixed(2)} |`);
}
