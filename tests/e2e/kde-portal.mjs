// The real desktop portal with Plasma's backend on a test's own bus: xdg-desktop-portal,
// xdg-desktop-portal-kde and kglobalaccel5, each started by the bus when first asked, as a
// Plasma session starts them. On X11 kglobalaccel grabs the keys itself, so no KWin is needed.
// The document portal is left out: it mounts a FUSE file system in the test's home.
import { mkdir, mkdtemp, readFile, writeFile, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeHome } from './harness.mjs';

const SYSTEM_SERVICES = '/usr/share/dbus-1/services';
const SERVICES = [
  'org.freedesktop.portal.Desktop',
  'org.freedesktop.impl.portal.desktop.kde',
  'org.freedesktop.impl.portal.PermissionStore',
  'org.kde.kglobalaccel',
];

// A bus configuration that starts only those services, with Plasma's desktop name (the backend
// offers global shortcuts only there) and an opener that records what the desktop asked to open.
export async function kdePortal(t) {
  const dir = await mkdtemp(join(tmpdir(), 'orvel-kde-'));
  t.after(() => removeHome(dir));
  const services = join(dir, 'services');
  const bin = join(dir, 'bin');
  await mkdir(services);
  await mkdir(bin);
  for (const name of SERVICES) {
    // Debian's own files, so that the programs are where the packages put them; no systemd here.
    const text = await readFile(join(SYSTEM_SERVICES, `${name}.service`), 'utf8');
    await writeFile(join(services, `${name}.service`), text.split('\n').filter((l) => !l.startsWith('SystemdService=')).join('\n'));
  }
  const config = join(dir, 'bus.conf');
  await writeFile(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const opened = join(dir, 'opened');
  await writeFile(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  await chmod(join(bin, 'xdg-open'), 0o755);
  return {
    config,
    env: { XDG_CURRENT_DESKTOP: 'KDE', PATH: `${bin}:${process.env.PATH}` },
    // What the desktop asked to open (its shortcut settings, for one).
    opened: async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

// kglobalaccel's groups of a home, each with its shortcuts: { group: { id: "keys,default,description" } }.
export async function shortcutGroups(configHome) {
  const text = await readFile(join(configHome, 'kglobalshortcutsrc'), 'utf8').catch(() => '');
  const groups = {};
  let group = null;
  for (const line of text.split('\n')) {
    const header = line.match(/^\[(.+)\]$/);
    if (header) groups[group = header[1]] = {};
    else if (group && line.includes('=')) groups[group][line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return groups;
}
