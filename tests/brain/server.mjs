// A stand-in for the brain: an HTTP(S) server with in-memory state, and a test-control
// API outside /api. Usage:
//   node server.mjs [--port N] [--host H] [--tls-cert FILE --tls-key FILE] [--token CODE]
//                   [--dist DIR]
// --dist serves that folder (the built front end) at "/" beside the API.
// Prints "listening <port>" on standard output once it accepts connections.
// The control API is described in README.md beside this file.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { createBrain } from './core.mjs';
import { installStatus } from './status.mjs';
import { installChats } from './chats.mjs';
import { installLists } from './lists.mjs';
import { installStatic } from './static.mjs';
import { installLink } from './link.mjs';
import { installEvents } from './events.mjs';
import { installAsks } from './asks.mjs';
import { installNotes } from './notes.mjs';
import { installComputers } from './computers.mjs';
import { installLive } from './live.mjs';
import { installCode } from './code.mjs';
import { installAutomations } from './automations.mjs';
import { installAnnounce } from './announce.mjs';
import { installAssistant } from './assistant.mjs';
import { installConnections } from './connections.mjs';
import { installInsights } from './insights.mjs';
import { installGarble } from './garble.mjs';

const { values: opts } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    host: { type: 'string', default: '127.0.0.1' },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
    token: { type: 'string', default: 'secret' },
    dist: { type: 'string' },
  },
});

const brain = createBrain({ token: opts.token });

installStatus(brain);
installChats(brain);
installLists(brain);
installLink(brain);
installEvents(brain);
installAsks(brain);
installNotes(brain);
installComputers(brain);
installLive(brain);
installCode(brain);
installAutomations(brain);
installAnnounce(brain);
installAssistant(brain);
installConnections(brain);
installInsights(brain);
installGarble(brain);
if (opts.dist) installStatic(brain, opts.dist);

const server = await brain.listen({
  port: Number(opts.port),
  host: opts.host,
  cert: opts['tls-cert'] && readFileSync(opts['tls-cert']),
  key: opts['tls-key'] && readFileSync(opts['tls-key']),
});
process.stdout.write(`listening ${server.address().port}\n`);
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
// A test process that dies without stopping us (a crash) must not leave us holding its
// output: its runner would wait on that pipe for ever instead of reporting the crash.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 1000).unref();
