import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { session, startBrain, stop, waitFor, writeSharingSettings } from './harness.mjs';
import { busHasName } from './desktop.mjs';

// Debian's dunst as the notification server on the session's own bus, reading markup or not,
// once it owns the name; resolves with a function that ends it.
async function startDunst(t, s, markup) {
  const config = join(s.home, 'dunstrc');
  await writeFile(config, `[global]\n    markup = ${markup ? 'full' : 'no'}\n`);
  const server = spawn('dunst', ['-config', config], { env: s.env, stdio: 'ignore' });
  const ended = new Promise((resolve) => server.on('exit', resolve));
  t.after(() => server.kill('SIGTERM'));
  await waitFor('dunst', () => busHasName({ address: s.env.DBUS_SESSION_BUS_ADDRESS }, 'org.freedesktop.Notifications'), 20000);
  return async () => {
    server.kill('SIGTERM');
    await ended;
  };
}

// What the app calls on the notification server, read off the bus as it passes: the text so far.
async function watchCalls(t, s) {
  const monitor = spawn('dbus-monitor', ['--address', s.env.DBUS_SESSION_BUS_ADDRESS,
    "type='method_call',interface='org.freedesktop.Notifications'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => monitor.kill('SIGTERM'));
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += d));
  await waitFor('the monitor', () => seen.length > 0, 10000);
  return () => seen;
}

// The app, not sharing, with the brain double's events stream.
async function notifying(t) {
  const brain = await startBrain(t);
  const s = await session(t);
  await writeSharingSettings(s, brain, { sharing: false });
  return { brain, s };
}

for (const markup of [true, false]) {
  test(`a notification to a server ${markup ? 'that reads' : 'without'} body markup: plain title, the app's icon and desktop entry`, async (t) => {
    const { brain, s } = await notifying(t);
    await startDunst(t, s, markup);
    const seen = await watchCalls(t, s);

    const app = s.start(['--hidden']);
    const event = { type: 'notification', text: 'it\'s <b>done</b> & gone' };
    await waitFor('the events stream', async () => (await brain.control('events/emit', { event })).sent > 0, 30000);
    await waitFor('the Notify call', () => seen().includes('member=Notify') && seen().includes('desktop-entry'), 20000);

    const call = seen().slice(seen().indexOf('member=Notify'));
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

test('the server is asked for its capabilities once, and again when another server takes the name', async (t) => {
  const { brain, s } = await notifying(t);
  const stopDunst = await startDunst(t, s, true);
  const seen = await watchCalls(t, s);
  const count = (member) => seen().split(`member=${member}\n`).length - 1;
  const notify = (text) => brain.control('events/emit', { event: { type: 'notification', text } });

  const app = s.start(['--hidden']);
  // The app's own stream: its pages may have one too.
  await waitFor('the events stream', async () => (await brain.control('events/connections')).connections
    .some((c) => c.headers?.['user-agent']?.startsWith('Orvel Agent/') && !c.close), 30000);
  await notify('one');
  await waitFor('the first notification', () => count('Notify') === 1, 20000);
  await notify('two');
  await waitFor('the second notification', () => count('Notify') === 2, 20000);
  assert.equal(count('GetCapabilities'), 1);

  await stopDunst();
  await startDunst(t, s, true);
  await notify('three');
  await waitFor('the third notification', () => count('Notify') === 3, 20000);
  assert.equal(count('GetCapabilities'), 2);
  assert.deepEqual(await stop(app), { code: 0, signal: null });
});
