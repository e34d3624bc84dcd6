import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import { session, startBrain, stop, waitFor, writeSharingSettings } from './harness.mjs';

// What goes to the notification server, read off the session bus as it passes. With no server
// on this bus nobody lists "body-markup": the body must go out as plain text.
test('a notification carries a plain title and body, the app\'s icon and its desktop entry', async (t) => {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { sharing: false });
  const monitor = spawn('dbus-monitor', ['--address', s.env.DBUS_SESSION_BUS_ADDRESS,
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => monitor.kill('SIGTERM'));
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += d));
  await waitFor('the monitor', () => seen.includes('NameAcquired') || seen.length > 0, 10000);

  const app = s.start(['--hidden']);
  const event = { type: 'notification', text: 'it\'s <b>done</b> & gone' };
  await waitFor('the events stream', async () => (await brain.control('events/emit', { event })).sent > 0, 30000);
  await waitFor('the Notify call', () => seen.includes('member=Notify') && seen.includes('desktop-entry'), 20000);

  const call = seen.slice(seen.indexOf('member=Notify'));
  const strings = [...call.matchAll(/string "([^"\n]*)"/g)].map((m) => m[1]);
  // app name, icon, summary, body, then the hints.
  assert.equal(strings[2], 'Qev');
  assert.equal(strings[3], 'it\'s <b>done</b> & gone');
  assert.equal(strings[strings.indexOf('desktop-entry') + 1], 'com.orvel.agent');
  const icon = strings[strings.indexOf('image-path') + 1];
  assert.match(icon, /\.png$/);
  await access(icon);
  await stop(app);
});
