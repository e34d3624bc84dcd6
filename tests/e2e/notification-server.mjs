// The stand-in notification server (tests/fakes/notification-server) on a session's bus.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readJsonLines } from '../lib/json-lines.mjs';
import { waitFor } from './harness.mjs';

const SERVER = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'notification-server');

// Starts it on the bus of `env` once it owns the name; `calls` fills as calls arrive.
// `args`: ['--silent'] for one that never answers, ['--markup'] for one that reads body markup.
export async function startNotificationServer(t, env, args = []) {
  const child = spawn(SERVER, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const server = { child, calls: [], ready: false, exited: false };
  readJsonLines(child.stdout, (record) => {
    if (record.ready) server.ready = true;
    if (record.call) server.calls.push(record);
  });
  const ended = new Promise((resolve) => child.on('exit', () => {
    server.exited = true;
    resolve();
  }));
  server.stop = () => {
    if (!server.exited) child.kill('SIGTERM');
    return ended;
  };
  t.after(server.stop);
  await waitFor('the notification server', () => server.ready || server.exited, 20000, 50);
  if (!server.ready) throw new Error('the notification server ended before it owned the name');
  return server;
}
