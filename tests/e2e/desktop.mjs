// Real Debian desktops for the end-to-end tests of tests/e2e/desktop/: xfwm4 managing the
// windows, xfce4-panel with its top panel and its tray (a StatusNotifierItem host) and dunst as
// the notification server, all on one private session bus that the app under test joins; or
// xfwm4 with trayer (an XEmbed tray), or alone; openbox with picom, a compositor that can end
// and start again; sway, a Wayland compositor without a tray.
import { spawn, execFile } from 'node:child_process';
import { chown, mkdtemp, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { removeHome, startBus, waitFor } from './harness.mjs';

const run = promisify(execFile);

async function x(command, ...args) {
  const { stdout } = await run(command, args.map(String), { env: process.env });
  return stdout;
}

// Whether a name has an owner on the bus.
export async function busHasName(bus, name) {
  const out = await x('dbus-send', `--bus=${bus.address}`, '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${name}`);
  return /boolean true/.test(out);
}

// The numbers or window ids of a root window or window property, or null when unset.
export async function cardinals(property, windowId = null) {
  const where = windowId ? ['-id', windowId] : ['-root'];
  try {
    const out = await x('xprop', ...where, property);
    const values = out.match(/[=#](.*)/s)?.[1];
    return values ? values.split(',').map((v) => Number(v.trim())) : null;
  } catch {
    return null;
  }
}

// The atoms of a window property, e.g. _NET_WM_STATE.
export async function atoms(windowId, property) {
  const out = await x('xprop', '-id', windowId, property);
  return (out.split('=')[1] ?? '').split(',').map((a) => a.trim()).filter(Boolean);
}

// Where a window's contents sit on the screen, whoever reparented it.
export async function screenGeometry(windowId) {
  const out = await x('xwininfo', '-id', windowId);
  const read = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

// The window with its manager's frame around it.
export async function framedGeometry(windowId) {
  const g = await screenGeometry(windowId);
  const [left, right, top, bottom] = (await cardinals('_NET_FRAME_EXTENTS', windowId)) ?? [0, 0, 0, 0];
  return { x: g.x - left, y: g.y - top, width: g.width + left + right, height: g.height + top + bottom };
}

export async function workArea() {
  const [x0, y0, width, height] = await cardinals('_NET_WORKAREA');
  return { x: x0, y: y0, width, height };
}

// Waits until the window manager of that name holds the screen.
async function managerRunning(name) {
  await waitFor(name, async () => {
    const [id] = (await cardinals('_NET_SUPPORTING_WM_CHECK')) ?? [];
    if (!id) return false;
    try {
      return (await x('xprop', '-id', id, '_NET_WM_NAME')).includes(`"${name}"`);
    } catch {
      return false; // a window of an earlier manager
    }
  }, 30000);
}

export async function clientList() {
  return ((await cardinals('_NET_CLIENT_LIST')) ?? []).map((id) => String(id));
}

// The desktop on its own bus and home; everything ends with the test file. The first run of the
// panel takes its default layout: a top panel with the tray and a dock at the bottom. `tray`
// picks what shows tray icons: "panel" (xfce4-panel, a StatusNotifierItem host, with dunst),
// "trayer" (an XEmbed tray at the top right, 200 x 28) or "none" (the window manager alone).
export async function startDesktop(t, { tray = 'panel' } = {}) {
  const home = await mkdtemp(join(tmpdir(), 'orvel-desktop-'));
  const desktopEnv = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY ?? '',
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
  };
  // xfconfd, which the bus starts, keeps the panel's and xfwm4's settings in this home.
  const bus = await startBus(desktopEnv);
  const env = { ...desktopEnv, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const children = [];
  const start = (command, args = []) => {
    // Its own process group: the panel's plugins run in processes of their own.
    const child = spawn(command, args, { env, stdio: 'ignore', detached: true });
    children.push(child);
    return child;
  };
  t.after(async () => {
    for (const child of children.reverse()) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch { /* already gone */ }
    }
    await bus.stop();
    await removeHome(home);
  });

  start('xfwm4');
  await managerRunning('Xfwm4');
  if (tray === 'panel') {
    start('xfce4-panel');
    start('dunst');
    await waitFor('the panel and its tray', async () => (await workArea()).y > 0
      && busHasName(bus, 'org.kde.StatusNotifierWatcher'), 30000);
    await waitFor('dunst', () => busHasName(bus, 'org.freedesktop.Notifications'), 20000);
  } else if (tray === 'trayer') {
    start('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', String(TRAYER.width),
      '--heighttype', 'pixel', '--height', String(TRAYER.height), '--SetDockType', 'true', '--SetPartialStrut', 'true']);
    await waitFor('trayer', async () => {
      try {
        return (await x('xdotool', 'search', '--onlyvisible', '--class', 'trayer')).trim() !== '';
      } catch {
        return false;
      }
    }, 30000);
  }
  return { bus, env };
}

export const TRAYER = { width: 200, height: 28 };

// The app's tray item is on the panel's watcher.
export async function trayRegistered(bus) {
  try {
    const out = await x('dbus-send', `--bus=${bus.address}`, '--print-reply', '--dest=org.kde.StatusNotifierWatcher',
      '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get', 'string:org.kde.StatusNotifierWatcher',
      'string:RegisteredStatusNotifierItems');
    return /string "/.test(out);
  } catch {
    return false;
  }
}

export async function dunstDisplayed(env) {
  const { stdout } = await run('dunstctl', ['count', 'displayed'], { env });
  return Number(stdout.trim());
}

// Notifications dunst has received, oldest first, once it has put them away: summary and body
// as it keeps them (Pango markup where the server reads markup).
export async function dunstHistory(env) {
  const opts = { env };
  await run('dunstctl', ['close-all'], opts);
  const { stdout } = await run('dunstctl', ['history'], opts);
  return JSON.parse(stdout).data[0].map((n) => ({ summary: n.summary.data, body: n.body.data })).reverse();
}

// A process of the test's desktop in a group of its own, ended with the test.
function startOwned(t, command, args, env) {
  const child = spawn(command, args, { env, stdio: 'ignore', detached: true });
  t.after(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch { /* already gone */ }
  });
  return child;
}

async function windowNamed(name) {
  try {
    return (await x('xdotool', 'search', '--name', `^${name}$`)).trim().split('\n')[0] || null;
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
}

// openbox managing the windows and picom compositing them, which the test may end and start again.
export async function startOpenboxWithPicom(t) {
  const env = { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY ?? '' };
  startOwned(t, 'openbox', [], env);
  await managerRunning('Openbox');
  const picom = {
    child: null,
    // picom names its own window once it holds the compositor's selection.
    async start() {
      picom.child = startOwned(t, 'picom', ['--backend', 'xrender', '--config', '/dev/null'], env);
      await waitFor('picom compositing', () => windowNamed('picom'), 20000);
    },
    async stop() {
      process.kill(-picom.child.pid, 'SIGTERM');
      await waitFor('picom ended', async () => !(await windowNamed('picom')), 20000);
    },
  };
  if (!process.env.NOPICOM) await picom.start();
  return picom;
}

// The colour of one pixel of the screen as the X server shows it, compositor and all, as "r,g,b".
export async function screenPixel(x0, y0, shotPath) {
  await x('import', '-silent', '-window', 'root', shotPath);
  const { stdout } = await run('convert', [shotPath, '-format',
    `%[fx:int(255*p{${x0},${y0}}.r)],%[fx:int(255*p{${x0},${y0}}.g)],%[fx:int(255*p{${x0},${y0}}.b)]`, 'info:']);
  return stdout.trim();
}

// Whether a window has a bounding shape of its own (it shows only part of its rectangle).
export async function isShaped(windowId) {
  return !/No window shape defined/.test(await x('xwininfo', '-shape', '-id', windowId));
}

// sway on its headless back end with a 1366 × 768 output: a Wayland compositor that offers
// layer-shell, with no display or input device. Its debug log names each layer surface a client
// makes; swaymsg shows its windows and where the focus is. sway refuses to run as root, so a root
// test runner starts it as nobody, in a runtime folder of nobody's that root can still reach.
export async function startSway(t) {
  const dir = await mkdtemp(join(tmpdir(), 'orvel-sway-'));
  const config = join(dir, 'config');
  await writeFile(config, 'xwayland disable\noutput HEADLESS-1 mode 1366x768 position 0 0\n');
  const asNobody = process.getuid() === 0;
  if (asNobody) {
    await chown(dir, 65534, 65534);
    await chown(config, 65534, 65534);
  }
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_RUNTIME_DIR: dir,
    WLR_BACKENDS: 'headless',
    WLR_LIBINPUT_NO_DEVICES: '1',
    WLR_RENDERER: 'pixman',
  };
  const [command, args] = asNobody
    ? ['setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'sway', '-d', '-c', config]]
    : ['sway', ['-d', '-c', config]];
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  t.after(async () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch { /* already gone */ }
    await removeHome(dir);
  });
  const display = join(dir, 'wayland-1');
  const ipc = await waitFor('sway', async () => {
    const { stdout } = await run('ls', [dir]);
    const sock = stdout.split('\n').find((f) => f.startsWith('sway-ipc.'));
    return sock && existsSync(display) && join(dir, sock);
  }, 20000);
  const msg = async (...a) => JSON.parse((await run('swaymsg', ['-s', ipc, '-r', ...a])).stdout);
  return {
    // An absolute WAYLAND_DISPLAY: the app keeps a runtime folder of its own.
    display,
    log: () => log,
    tree: () => msg('-t', 'get_tree'),
    command: (c) => msg(c),
    screenshot: (path) => run('grim', [path], { env: { ...env, WAYLAND_DISPLAY: display } }),
  };
}

// The windows of a sway tree, floating ones included.
export function swayViews(node) {
  const kids = [...(node.nodes ?? []), ...(node.floating_nodes ?? [])];
  const own = node.type === 'con' || node.type === 'floating_con' ? (node.pid ? [node] : []) : [];
  return [...own, ...kids.flatMap(swayViews)];
}
