// A stand-in for a file download host: serves the files under a folder over HTTPS (or plain
// HTTP without a certificate), with answers that tests can change. Usage:
//   node server.mjs --root DIR [--tls-cert FILE --tls-key FILE] [--port N] [--host H]
//                   [--answers FILE] [--record FILE]
// Prints "listening <port>" on standard output once it accepts connections.
// --answers names a JSON file, read again at every request, that replaces the answer for a
// path: {"/x/install.sh": {"status": 404}} or {"/old": {"status": 302, "location": "https://…"}}.
// --record appends one JSON line per request: {"method", "path", "headers"}.
import { appendFileSync, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer as createHttp } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { resolve, sep } from 'node:path';
import { STATUS_CODES } from 'node:http';
import { parseArgs } from 'node:util';

const { values: opts } = parseArgs({
  options: {
    root: { type: 'string' },
    port: { type: 'string', default: '0' },
    host: { type: 'string', default: '127.0.0.1' },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
    answers: { type: 'string' },
    record: { type: 'string' },
  },
});
if (!opts.root) throw new Error('--root is required');
const root = resolve(opts.root);

function answerFor(path) {
  if (!opts.answers || !existsSync(opts.answers)) return undefined;
  return JSON.parse(readFileSync(opts.answers, 'utf8'))[path];
}

// The file a request path names, never outside the root.
function fileFor(path) {
  const file = resolve(root, '.' + decodeURIComponent(path));
  if (file !== root && !file.startsWith(root + sep)) return undefined;
  return existsSync(file) && statSync(file).isFile() ? file : undefined;
}

function handle(req, res) {
  const path = new URL(req.url, 'http://x').pathname;
  if (opts.record) appendFileSync(opts.record, JSON.stringify({ method: req.method, path, headers: req.headers }) + '\n');
  const special = answerFor(path);
  if (special) {
    const headers = special.location ? { location: special.location } : {};
    res.writeHead(special.status, headers).end(special.body ?? STATUS_CODES[special.status] ?? '');
    return;
  }
  const file = req.method === 'GET' ? fileFor(path) : undefined;
  if (!file) {
    res.writeHead(404).end('not found');
    return;
  }
  res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' }).end(readFileSync(file));
}

const server = opts['tls-cert']
  ? createHttps({ cert: readFileSync(opts['tls-cert']), key: readFileSync(opts['tls-key']) }, handle)
  : createHttp(handle);
server.listen(Number(opts.port), opts.host, () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
