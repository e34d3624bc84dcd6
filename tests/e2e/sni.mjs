// The tray as a StatusNotifierItem host sees it: a stand-in watcher on the session bus, and
// the item's properties and exported menu read over D-Bus (tests/fakes/sni-*).
import { spawn, execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { readJsonLines } from '../lib/json-lines.mjs';

const run = promisify(execFile);
const FAKES = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes');

// Starts the watcher on the bus of `env`; `items` fills as items register.
export async function startWatcher(env) {
  const child = spawn(join(FAKES, 'sni-watcher'), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const watcher = { child, items: [], ready: false };
  readJsonLines(child.stdout, (record) => {
    if (record.ready) watcher.ready = true;
    if (record.registered) watcher.items.push(record.registered);
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  await new Promise((resolve, reject) => {
    const check = setInterval(() => {
      if (watcher.ready) { clearInterval(check); resolve(); }
    }, 50);
    ended.then(() => { clearInterval(check); reject(new Error('the watcher ended before it was ready')); });
  });
  watcher.stop = () => { child.kill('SIGTERM'); return ended; };
  return watcher;
}

async function client(env, args) {
  const { stdout } = await run(join(FAKES, 'sni-client'), args, { env });
  return JSON.parse(stdout);
}

// The items the session's watcher holds, whoever runs it (a panel or startWatcher).
export const registeredItems = (env) => client(env, ['items']);

// The item's properties (IconName, IconThemePath, Menu, …).
export const readItem = (env, item) => client(env, ['item', item.service, item.path]);

// The whole menu as { revision, layout: { id, props, children } }.
export const readMenu = (env, item, menuPath) => client(env, ['layout', item.service, menuPath]);

// A click on one item, as a host sends it; rejects with the exporter's error text.
export async function clickItem(env, item, menuPath, id) {
  try {
    return await client(env, ['click', item.service, menuPath, String(id)]);
  } catch (e) {
    throw new Error(e.stderr || e.message);
  }
}

// Every node of the menu, depth first.
export function nodes(layout) {
  const all = [];
  const walk = (n) => { all.push(n); n.children.forEach(walk); };
  walk(layout);
  return all;
}

// The first node whose label starts with `text` (mnemonic underscores ignored).
export function byLabel(layout, text) {
  return nodes(layout).find((n) => typeof n.props.label === 'string' && n.props.label.replaceAll('_', '').startsWith(text));
}
