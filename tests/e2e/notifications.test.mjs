import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { session, startBrain, stop, waitFor, writeSharingSettings } from './harness.mjs';

// Debian's dunst as the notification server on the session's own bus, reading markup or not;
// what the app sends it is read off the bus as it passes.
for (const markup of [true, false]) {
  test(`a notification to a server ${markup ? 'that reads' : 'without'} body markup: plain title, the app's icon and desktop entry`, async (t) => {
    const brain = await startBrain(t);
    const s = await session(t);
    await writeSharingSettings(s, brain, { sharing: false });
    const config = join(s.home, 'dunstrc');
    await writeFile(config, `[global]\n    markup = ${markup ? 'full' : 'no'}\n`);
    const env = { ...s.env };
    const server = spawn('dunst', ['-config', config], { env, stdio: 'ignore' });
    t.after(() => server.kill('SIGTERM'));
    const monitor = spawn('dbus-monitor', ['--address', env.DBUS_SESSION_BUS_ADDRESS,
      "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
    t.after(() => monitor.kill('SIGTERM'));
    let seen = '';
    monitor.stdout.on('data', (d) => (seen += d));
    await waitFor('the monitor', () => seen.length > 0, 10000);

    const app = s.start(['--hidden']);
    const event = { type: 'notification', text: 'it\'s <b>done</b> & gone' };
    await waitFor('the events stream', async () => (await brain.control('events/emit', { event })).sent > 0, 30000);
    await waitFor('the Notify call', () => seen.includes('member=Notify') && seen.includes('desktop-entry'), 20000);

    const call = seen.slice(seen.indexOf('member=Notify'));
    const strings = [...call.matchAll(/string "([^"\n]*)"/g)].map((m) => m[1]);
    // The app's name, the icon, the title, the body, then the hints.
    assert.equal(strings[2], 'Qev');
    assert.equal(strings[3], markup ? 'it&apos;s &lt;b&gt;done&lt;/b&gt; &amp; gone' : 'it\'s <b>done</b> & gone');
    assert.equal(strings[strings.indexOf('desktop-entry') + 1], 'com.orvel.agent');
    const icon = strings[strings.indexOf('image-path') + 1];
    assert.match(icon, /\.png$/);
    await access(icon);
    await stop(app);
  });
}
