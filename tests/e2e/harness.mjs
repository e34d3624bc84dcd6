// Starts the application the way a user's session would: its own HOME and XDG folders,
// a session bus of its own, on the display the test runner was given.
import { spawn, execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { spawnBrain } from '../brain/launch.mjs';
import { sleep, waitFor as pollFor, within } from '../lib/wait.mjs';
import { startWatcher } from './sni.mjs';

const run = promisify(execFile);
export const BIN = process.env.ORVEL_BIN;
export const X_CLOSE = process.env.X_CLOSE;
export const TITLE = 'Orvel Agent';

export { sleep };

export const waitFor = (what, check, timeoutMs = 20000, everyMs = 200) => pollFor(what, check, timeoutMs, everyMs);

// A private session bus; the single-instance rule lives on it. The services it starts on
// demand (the desktop portal, an accessibility bus, a panel's settings daemon) run with `env`,
// the test's own home and folders (a desktop's gives them the desktop's home), and in the bus's
// process group: they outlive the bus, so its stop ends them all, and no test's services are
// left to slow the next. `config` is a bus configuration file in place of the standard session one.
export async function startBus(env = process.env, { config = null } = {}) {
  const daemonEnv = { ...env };
  delete daemonEnv.DBUS_SESSION_BUS_ADDRESS;
  // The address comes on a pipe of its own: services the bus starts inherit its standard
  // output, and on ours they kept the test file from ending long after the bus was gone.
  const daemon = spawn('dbus-daemon', [config ? `--config-file=${config}` : '--session', '--nofork', '--nopidfile', '--print-address=3'], {
    env: daemonEnv, stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true,
  });
  const ended = new Promise((resolve) => daemon.on('exit', resolve));
  const out = daemon.stdio[3];
  const address = await new Promise((resolve, reject) => {
    let text = '';
    out.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    ended.then(() => reject(new Error('dbus-daemon ended')));
  });
  out.destroy();
  const group = (signal) => {
    try {
      process.kill(-daemon.pid, signal);
    } catch { /* the group is gone */ }
  };
  return {
    address,
    pid: daemon.pid,
    async stop() {
      group('SIGTERM');
      await within(ended, 2000);
      // What ignored the request, or did not see it, goes now.
      group('SIGKILL');
    },
  };
}

// The web view's helper processes outlive the app by a moment and may still write its
// storage there, so the removal tries again while the folder fills behind it.
export const removeHome = (home) => rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });

export async function makeHome() {
  const home = await mkdtemp(join(tmpdir(), 'orvel-e2e-'));
  return {
    home,
    dataDir: join(home, 'data', 'com.orvel.agent'),
    cleanup: () => removeHome(home),
  };
}

export function envFor(home, bus) {
  return {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY ?? '',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: home,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    GTK_USE_PORTAL: '0',
    // A virtual display has no GPU.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
  };
}

// Starts the binary; collects its standard error and its exit. `through` is a command that
// sets the scene and then runs the binary in its own place (its process is the app's).
export function launch(env, args = [], { through = [] } = {}) {
  const [command, ...rest] = [...through, BIN, ...args];
  const child = spawn(command, rest, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const app = { child, stderr: '', exit: null };
  child.stderr.on('data', (d) => (app.stderr += d));
  app.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      app.exit = { code, signal };
      resolve(app.exit);
    });
  });
  return app;
}

// SIGTERM, then how the process ended (null when it had not within `limitMs`, and it is then
// killed) and how long that took.
export async function terminate(app, limitMs) {
  const began = performance.now();
  app.child.kill('SIGTERM');
  const exit = await within(app.exited, limitMs);
  const ms = Math.round(performance.now() - began);
  if (!exit) app.child.kill('SIGKILL');
  return { exit, ms };
}

export async function stop(app, timeoutMs = 10000) {
  if (app.exit) return app.exit;
  app.child.kill('SIGTERM');
  const result = await within(app.exited, timeoutMs);
  if (!result) {
    app.child.kill('SIGKILL');
    throw new Error('the application did not end on SIGTERM');
  }
  return result;
}

// X window ids of the app's main window, visible ones only when asked.
export async function findWindows(pid, { visibleOnly = false } = {}) {
  const args = ['search', '--all'];
  if (visibleOnly) args.push('--onlyvisible');
  args.push('--pid', String(pid), '--name', `^${TITLE}$`);
  try {
    const { stdout } = await run('xdotool', args, { env: process.env });
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// The colour of one pixel of a window, as "r,g,b".
export async function pixel(windowId, x, y, shotPath) {
  await run('import', ['-window', windowId, shotPath], { env: process.env });
  const { stdout } = await run('convert', [shotPath, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  return stdout.trim();
}

export async function closeWindow(windowId) {
  await run(X_CLOSE, [windowId], { env: process.env });
}

// Windows of any title, by the process that owns them.
export async function findWindowsNamed(pid, name, { visibleOnly = false } = {}) {
  const args = ['search', '--all'];
  if (visibleOnly) args.push('--onlyvisible');
  args.push('--pid', String(pid), '--name', name);
  try {
    const { stdout } = await run('xdotool', args, { env: process.env });
    return stdout.split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export async function geometry(windowId) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', windowId], { env: process.env });
  const values = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

export async function pressKeys(keys) {
  await run('xdotool', ['key', '--clearmodifiers', keys], { env: process.env });
}

// A click of the first button at (x, y) inside a window.
export async function click(windowId, x, y) {
  await run('xdotool', ['mousemove', '--sync', '--window', windowId, String(x), String(y), 'click', '1'], { env: process.env });
}

export async function activate(windowId) {
  await run('xdotool', ['windowactivate', '--sync', windowId], { env: process.env });
}

// The X window id of the window that has the keyboard focus.
export async function activeWindow() {
  const { stdout } = await run('xdotool', ['getactivewindow'], { env: process.env });
  return stdout.trim();
}

// Presses the primary button at (x, y) inside a window, moves by (dx, dy) in steps, and releases it.
export async function mouseDrag(windowId, x, y, dx, dy, steps = 10) {
  const xdotool = (...args) => run('xdotool', args.map(String), { env: process.env });
  await xdotool('mousemove', '--sync', '--window', windowId, x, y);
  await xdotool('mousedown', 1);
  await sleep(300);
  for (let i = 1; i <= steps; i += 1) {
    await xdotool('mousemove_relative', '--sync', '--', Math.round((dx * i) / steps) - Math.round((dx * (i - 1)) / steps),
      Math.round((dy * i) / steps) - Math.round((dy * (i - 1)) / steps));
    await sleep(30);
  }
  await sleep(300);
  await xdotool('mouseup', 1);
}

// The consent dialog's buttons fill its bottom row, "Don't allow" on the left, "Allow" on the right.
export async function clickAllow(dialogId) {
  const { width, height } = await geometry(dialogId);
  await run('xdotool', ['mousemove', '--sync', '--window', dialogId, String(Math.round((width * 3) / 4)), String(height - 16)],
    { env: process.env });
  await run('xdotool', ['click', '1'], { env: process.env });
}

// The brain double on a free port, ended with the test.
export async function startBrain(t, token = 'secret') {
  const brain = await spawnBrain(['--token', token]);
  t.after(brain.stop);
  return { origin: brain.origin, token, control: brain.control };
}

export async function typeText(text) {
  await run('xdotool', ['type', '--delay', '20', text], { env: process.env });
}

// One application run with its own home and bus, cleaned up after the test. The bus has a
// tray host's watcher, as a desktop with a panel does, unless `trayHost` is false. A
// desktop's bus may be given instead (tests/e2e/desktop.mjs): its owner ends it, and its
// panel is the tray host. `busConfig` is a bus configuration of the test's own (startBus).
export async function session(t, extraEnv = {}, { bus: desktopBus = null, trayHost = !desktopBus, busConfig = null } = {}) {
  const home = await makeHome();
  const bus = desktopBus ?? await startBus({ ...envFor(home.home, { address: '' }), ...extraEnv }, { config: busConfig });
  const env = { ...envFor(home.home, bus), ...extraEnv };
  const apps = [];
  const watcher = trayHost ? await startWatcher(env) : null;
  t.after(async () => {
    for (const app of apps) if (!app.exit) app.child.kill('SIGKILL');
    if (watcher) await watcher.stop();
    if (!desktopBus) await bus.stop();
    await home.cleanup();
  });
  return {
    ...home,
    env,
    watcher,
    start(args = [], options = {}) {
      const app = launch(env, args, options);
      apps.push(app);
      return app;
    },
  };
}

// Settings of a computer that shares with the brain double from the start.
export async function writeSharingSettings(s, brain, extra = {}) {
  await mkdir(s.dataDir, { recursive: true });
  await writeFile(join(s.dataDir, 'settings.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Test brain', url: brain.origin, token: brain.token }],
    activeProfile: 'p1',
    sharing: true,
    computerName: 'E2E computer',
    ...extra,
  }));
}

// The frames the computer sent on its newest link to the brain double.
export const linkFrames = async (brain) => (await brain.control('link/connections')).connections.at(-1)?.frames ?? [];

// Presses the stop hotkey; resolves with the milliseconds from the press until the brain had
// "user_stop" (polled, so a little late, never early).
export async function pressStop(brain) {
  const began = performance.now();
  await pressKeys('ctrl+shift+Escape');
  await waitFor('the user stop', async () => (await linkFrames(brain)).some((f) => f.json?.type === 'user_stop'), 60000, 25);
  return Math.round(performance.now() - began);
}

// Waits for the computer's hello on that link.
export const helloSent = (brain) =>
  waitFor('the hello', async () => (await linkFrames(brain)).some((f) => f.json?.type === 'hello'), 30000);

// An app started hidden that shares with a new brain double, once its link said hello.
export async function startSharing(t, { askFirst = false, sessionOptions = {} } = {}) {
  const brain = await startBrain(t);
  const s = await session(t, {}, sessionOptions);
  await writeSharingSettings(s, brain, { askFirst });
  const app = s.start(['--hidden']);
  await helloSent(brain);
  return { brain, s, app, frames: () => linkFrames(brain) };
}

// The app of a session with a tray host is set up once its tray item registered: a main
// window started hidden has no X window to look for.
export const setUp = (s) => waitFor('the tray item registered', () => s.watcher.items.length > 0, 30000);
