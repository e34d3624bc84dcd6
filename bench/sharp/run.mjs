// The screenshot benchmark's jobs done with sharp, for a side-by-side figure.
// Inputs come from the C++ benchmark (it writes them to /tmp/orvel-screenshot-bench/).
// Usage: node run.mjs [iterations] [concurrency]
import { readFileSync } from 'node:fs';
import sharp from 'sharp';

const dir = process.env.SCREENSHOT_BENCH_DIR ?? '/tmp/orvel-screenshot-bench';
const iterations = Number(process.argv[2] ?? 20);
const concurrency = Number(process.argv[3] ?? 1);
sharp.cache(false);
sharp.concurrency(concurrency);

// Same fitting rule as the C++ side: the larger side into max, halves away from zero, at least 1.
function fit(w, h, max) {
  if (max === 0 || Math.max(w, h) <= max) return [w, h];
  const ratio = Math.min(max / w, max / h);
  const side = (v) => Math.max(1, Math.round(v * ratio));
  return [side(w), side(h)];
}

async function job(file, max) {
  let img = sharp(file);
  const { width, height } = await img.metadata();
  const [w, h] = fit(width, height, max);
  if (w !== width || h !== height) img = img.resize(w, h, { kernel: 'linear', fit: 'fill' });
  return img
    .removeAlpha()
    .jpeg({ quality: 70, chromaSubsampling: '4:4:4', progressive: false, mozjpeg: false })
    .toBuffer({ resolveWithObject: true });
}

const cases = [
  ['rgba_2880x1800_jpeg_max1280', 'rgba_2880x1800.png', 1280],
  ['rgb_3024x1964_jpeg_max1280', 'rgb_3024x1964.png', 1280],
  ['rgba_2880x1800_jpeg_max0', 'rgba_2880x1800.png', 0],
];

console.log(`sharp ${sharp.versions.sharp}, libvips ${sharp.versions.vips}, concurrency ${sharp.concurrency()}`);
for (const [name, file, max] of cases) {
  const bytes = readFileSync(`${dir}/${file}`);
  for (let i = 0; i < 3; i++) await job(bytes, max);
  const start = process.hrtime.bigint();
  let out;
  for (let i = 0; i < iterations; i++) out = await job(bytes, max);
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
  const size = `${out.info.width}x${out.info.height}`;
  console.log(`${name.padEnd(32)} ${ms.toFixed(1).padStart(7)} ms  ${size}  ${(out.data.length / 1000).toFixed(1)} kB`);
}
