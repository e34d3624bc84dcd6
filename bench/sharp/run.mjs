// The screenshot benchmark's jobs done with sharp, for a side-by-side figure.
// Inputs come from the C++ benchmark (it writes them to /tmp/orvel-screenshot-bench/), and
// every PNG in the folder named by SCREENSHOT_BENCH_INPUTS is timed too, with the same
// names as the C++ side ("file/<name>_<format>_max<n>").
// Usage: node run.mjs [iterations] [concurrency] [--json] [--filter REGEX]
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import sharp from 'sharp';

const args = process.argv.slice(2);
const json = args.includes('--json');
const filterAt = args.indexOf('--filter');
const filter = filterAt >= 0 ? new RegExp(args[filterAt + 1]) : null;
const positional = args.filter((a, i) => !a.startsWith('--') && (filterAt < 0 || i !== filterAt + 1));
const dir = process.env.SCREENSHOT_BENCH_DIR ?? '/tmp/orvel-screenshot-bench';
const iterations = Number(positional[0] ?? 20);
const concurrency = Number(positional[1] ?? 1);
sharp.cache(false);
sharp.concurrency(concurrency);

// Same fitting rule as the C++ side: the larger side into max, halves away from zero, at least 1.
function fit(w, h, max) {
  if (max === 0 || Math.max(w, h) <= max) return [w, h];
  const ratio = Math.min(max / w, max / h);
  const side = (v) => Math.max(1, Math.round(v * ratio));
  return [side(w), side(h)];
}

// JPEG as the app sends it; PNG at sharp's default settings, in the picture's own layout.
async function job(file, max, format) {
  let img = sharp(file);
  const { width, height } = await img.metadata();
  const [w, h] = fit(width, height, max);
  if (w !== width || h !== height) img = img.resize(w, h, { kernel: 'linear', fit: 'fill' });
  if (format === 'png') return img.png().toBuffer({ resolveWithObject: true });
  return img
    .removeAlpha()
    .jpeg({ quality: 70, chromaSubsampling: '4:4:4', progressive: false, mozjpeg: false })
    .toBuffer({ resolveWithObject: true });
}

const cases = [
  ['encode/rgba_2880x1800_jpeg_max1280', `${dir}/rgba_2880x1800.png`, 1280, 'jpeg'],
  ['encode/rgb_3024x1964_jpeg_max1280', `${dir}/rgb_3024x1964.png`, 1280, 'jpeg'],
  ['encode/rgba_2880x1800_jpeg_max0', `${dir}/rgba_2880x1800.png`, 0, 'jpeg'],
  ['encode/rgba_2880x1800_png_max1280', `${dir}/rgba_2880x1800.png`, 1280, 'png'],
];
if (existsSync(`${dir}/capture_3024x1964.png`)) {
  cases.push(
    ['encode/capture_3024x1964_jpeg_max1280', `${dir}/capture_3024x1964.png`, 1280, 'jpeg'],
    ['encode/capture_3024x1964_jpeg_max0', `${dir}/capture_3024x1964.png`, 0, 'jpeg'],
    ['encode/capture_3024x1964_png_max1280', `${dir}/capture_3024x1964.png`, 1280, 'png'],
  );
}
const inputs = process.env.SCREENSHOT_BENCH_INPUTS;
if (inputs) {
  for (const name of readdirSync(inputs).filter((n) => n.endsWith('.png')).sort()) {
    for (const format of ['jpeg', 'png'])
      for (const max of [1280, 0])
        cases.push([`file/${basename(name, '.png')}_${format}_max${max}`, join(inputs, name), max, format]);
  }
}

const results = [];
if (!json) console.log(`sharp ${sharp.versions.sharp}, libvips ${sharp.versions.vips}, concurrency ${sharp.concurrency()}`);
for (const [name, file, max, format] of cases) {
  if (filter && !filter.test(name)) continue;
  const bytes = readFileSync(file);
  for (let i = 0; i < 3; i++) await job(bytes, max, format);
  const start = process.hrtime.bigint();
  let out;
  for (let i = 0; i < iterations; i++) out = await job(bytes, max, format);
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
  results.push({ name, ms, width: out.info.width, height: out.info.height, bytes: out.data.length });
  if (!json) {
    const size = `${out.info.width}x${out.info.height}`;
    console.log(`${name.padEnd(44)} ${ms.toFixed(1).padStart(7)} ms  ${size}  ${(out.data.length / 1000).toFixed(1)} kB`);
  }
}
if (json) console.log(JSON.stringify(results));
