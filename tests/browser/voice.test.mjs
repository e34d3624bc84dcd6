// The voice page against the brain double (device states, the conversation, answer times,
// typed asks) and this computer's voice client through a stand-in desktop bridge (the row on
// the voice page and the card in Settings › Voice).
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls, emitDesktop, scriptDesktop } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
});

const main = () => app.page.getByRole('main');
const heading = () => main().getByTestId('voice-state');
const say = (event) => brain.control('events/emit', { event });

async function open(path = '/voice') {
  await app.page.goto(`${brain.origin}/#${path}`);
  await app.page.getByText('Connected', { exact: true }).waitFor();
}

test('device states: offline, the first awake device, a chosen one, back when it leaves', async () => {
  await open();
  await waitFor('offline', async () => (await heading().innerText()) === 'Offline.');
  await main().getByText('No Qev device is connected. Start the Mac client or a satellite and it shows up here.').waitFor();

  await brain.control('device', { name: 'Kitchen', connected: true });
  await waitFor('sleeping', async () => (await heading().innerText()) === 'Sleeping.');
  await main().getByTestId('voice-hint').getByText('Say “Hey Qev”, or type below.').waitFor();
  await brain.control('device', { name: 'Den', connected: true });
  await brain.control('device', { name: 'Den', state: 'thinking' });
  await waitFor('the awake one', async () => (await heading().innerText()) === 'Thinking.');
  await main().getByText('Working on an answer.').waitFor();
  await main().getByRole('button', { name: /Kitchen/ }).click();
  await waitFor('the chosen one', async () => (await heading().innerText()) === 'Sleeping.');
  await brain.control('device', { name: 'Kitchen', state: 'listening' });
  await waitFor('listening', async () => (await heading().innerText()) === 'Listening.');
  const width = () => main().getByTestId('level-bar').locator('div').evaluate((n) => parseFloat(n.style.width));
  await waitFor('the level moves', async () => (await width()) >= 18);
  await main().getByRole('button', { name: /Den · thinking/ }).waitFor();
  await brain.control('device', { name: 'Kitchen', connected: false });
  await waitFor('back to the awake one', async () => (await heading().innerText()) === 'Thinking.');
  assert.deepEqual(app.errors, []);
});

test('conversation rows, with device names when more than one speaks, answer times and "Clear view"', async () => {
  await open();
  for (const [i, event] of [
    { type: 'user', text: 'Lights off', device: 'Kitchen' },
    { type: 'latency', seconds: 1 },
    { type: 'assistant', text: 'Done', device: 'Kitchen' },
    { type: 'latency', seconds: 4 },
    { type: 'latency', seconds: 2 },
    { type: 'user', text: 'Play jazz', typed: true, device: 'Den' },
    { type: 'latency', seconds: 3 },
    { type: 'assistant', text: 'Playing', interrupted: true, device: 'Den' },
  ].entries()) {
    await say({ ...event, at: NOW + i });
  }
  const rows = main().getByTestId('conversation-row');
  await waitFor('four rows', async () => (await rows.count()) === 4);
  assert.deepEqual(await rows.evaluateAll((ls) => ls.map((l) => l.innerText.replace(/\s+/g, ' ').trim())), [
    '15:00:00 You Lights off Kitchen',
    '15:00:02 Qev Done Kitchen 1.0 s to answer',
    '15:00:05 You Play jazz typed Den',
    '15:00:07 Qev Playing… cut off Den 3.0 s to answer',
  ]);
  await main().getByTestId('median').getByText('Median answer 3.0 s').waitFor();
  await main().getByText('Last 3.0 s').waitFor();
  await main().getByRole('img', { name: 'Last 4 response times' }).waitFor();

  await main().getByRole('button', { name: 'Clear view' }).click();
  await main().getByText('Nothing said yet. Say “Hey Qev” near a device, or type below.').waitFor();
  // Only the view: the answer times stay.
  await main().getByText('Median answer 3.0 s').waitFor();
  assert.deepEqual(app.errors, []);
});

test('typed asks go to the chosen device; a failure puts the text back', async () => {
  await brain.control('device', { name: 'Kitchen', connected: true });
  await open();
  const input = main().getByRole('textbox', { name: 'Type to Qev on Kitchen' });
  await input.fill('  What time is it?  ');
  await main().getByRole('button', { name: 'Ask Qev' }).click();
  await main().getByTestId('conversation-row').getByText('What time is it?').waitFor();
  assert.equal(await input.inputValue(), '');
  assert.deepEqual(await brain.control('asks'), [{ text: 'What time is it?', device: 'Kitchen' }]);

  await brain.control('fail', { path: '/api/chat', status: 503, times: 1 });
  await input.fill('Turn on the radio');
  await input.press('Enter');
  await app.page.getByRole('alert').filter({ hasText: "Couldn't send: The brain didn't answer in time" }).waitFor();
  assert.equal(await input.inputValue(), 'Turn on the radio');

  await brain.control('device', { name: 'Kitchen', connected: false });
  await main().getByRole('textbox', { name: 'Type to Qev (it answers here in text)' }).fill('Hello');
  await main().getByRole('button', { name: 'Ask Qev' }).click();
  await waitFor('asked in text', async () => (await brain.control('asks')).length === 2);
  assert.deepEqual((await brain.control('asks'))[1], { text: 'Hello', device: null });
  assert.deepEqual(app.errors, []);
});

const VOICE = { available: true, enabled: false, error: null, external: false, log: [], onLaunch: false, repo: null, running: false, state: 'stopped' };

async function desktop(voiceStatus) {
  await app.context.close();
  app = await desktopPage(chromium.browser, { profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: TOKEN }], active: 'b1', voiceStatus });
}

test('desktop: this computer on the voice page, its switch, and the card in Settings › Voice', async () => {
  await desktop(VOICE);
  await open('/voice');
  const row = main().getByTestId('this-computer-voice');
  await row.getByText('Off').waitFor();
  await main().getByText('No Qev device is connected. Turn on listening for “Hey Qev” on this computer, or start a satellite.').waitFor();
  await scriptDesktop(app.page, 'voice.setEnabled', { value: { ...VOICE, enabled: true, state: 'listening', running: true } });
  await row.getByRole('switch', { name: 'Listen for “Hey Qev” on this computer' }).click();
  await row.getByText('Waiting for “Hey Qev”').waitFor();
  await emitDesktop(app.page, 'voice:status', { ...VOICE, enabled: true, state: 'awake', running: true });
  await row.getByText('Listening').waitFor();

  await open('/settings/voice');
  const card = main().getByRole('region', { name: 'Qev on this computer' });
  await card.getByText('Off').waitFor();
  await scriptDesktop(app.page, 'voice.setEnabled', { reject: 'The microphone is busy', delay: 200 });
  const listen = card.getByRole('switch', { name: 'Listen for “Hey Qev” here' });
  await listen.click();
  assert.ok(await card.getByRole('switch', { name: 'Start listening when the app opens' }).isDisabled(), 'controls wait for the call');
  await app.page.getByRole('alert').filter({ hasText: "Couldn't start listening: The microphone is busy" }).waitFor();
  await scriptDesktop(app.page, 'voice.setOptions', { value: { ...VOICE, onLaunch: true } });
  await card.getByRole('switch', { name: 'Start listening when the app opens' }).click();
  await waitFor('on at launch', async () => (await card.getByRole('switch', { name: 'Start listening when the app opens' }).getAttribute('aria-checked')) === 'true');

  // Another client runs outside: listening can't be turned on, only off.
  await emitDesktop(app.page, 'voice:status', { ...VOICE, external: true, log: ['started', 'heard "hey qev"'] });
  await card.getByText("Running outside the app. Stop that voice client first, so two don't answer at once.").waitFor();
  assert.ok(await listen.isDisabled());
  await emitDesktop(app.page, 'voice:status', { ...VOICE, external: true, enabled: true, state: 'listening' });
  await waitFor('usable to turn off', async () => !(await listen.isDisabled()));

  // No voice code: the folder form.
  await emitDesktop(app.page, 'voice:status', { ...VOICE, available: false, repo: '/opt/qev', error: 'voice code not found' });
  await card.getByText('voice code not found').waitFor();
  assert.ok(await listen.isDisabled());
  const folder = card.getByLabel('Voice code folder');
  assert.equal(await folder.inputValue(), '/opt/qev');
  await folder.fill('  ~/src/qev ');
  await scriptDesktop(app.page, 'voice.setOptions', { value: { ...VOICE, repo: '/home/ana/src/qev' } });
  await card.getByRole('button', { name: 'Use folder' }).click();
  await waitFor('the form gone', async () => (await card.getByLabel('Voice code folder').count()) === 0);
  const calls = (await desktopCalls(app.page)).filter(([name]) => name.startsWith('voice.set'));
  assert.deepEqual(calls, [
    ['voice.setEnabled', true],
    ['voice.setEnabled', true],
    ['voice.setOptions', { onLaunch: true }],
    ['voice.setOptions', { repo: '~/src/qev' }],
  ]);
  assert.deepEqual(app.errors, []);
});

// Rows there already when the page opens are not new: the page opens at its top, with this
// computer's row, the state heading and its level bar in sight, at desktop and phone sizes.
test('the page opens at its top with the rows it already has; a row said afterwards scrolls into view', async () => {
  await desktop(VOICE);
  await brain.control('device', { name: 'Kitchen', connected: true });
  for (let i = 0; i < 30; i += 1) await say({ type: i % 2 ? 'assistant' : 'user', text: `Line ${i}`, device: 'Kitchen', at: NOW + i });
  // In sight: inside the view's scrolling body as it stands.
  const inSight = (locator) =>
    locator.evaluate((el) => {
      let body = el.parentElement;
      while (body && !/auto|scroll/.test(getComputedStyle(body).overflowY)) body = body.parentElement;
      const r = el.getBoundingClientRect();
      const b = body.getBoundingClientRect();
      return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
    });
  for (const viewport of [{ width: 1440, height: 900 }, { width: 390, height: 844 }]) {
    await app.page.setViewportSize(viewport);
    await app.page.goto(`${brain.origin}/#/voice`);
    await waitFor('the rows', async () => (await main().getByTestId('conversation-row').count()) === 30);
    await app.page.waitForTimeout(300); // a smooth scroll would be under way by now
    for (const [what, locator] of [['this computer', main().getByTestId('this-computer-voice')], ['the heading', heading()], ['the level bar', main().getByTestId('level-bar')]]) {
      assert.ok(await inSight(locator), `${what} in sight at ${viewport.width} px`);
    }
  }
  await say({ type: 'user', text: 'A new question', device: 'Kitchen', at: NOW + 40 });
  const fresh = main().getByTestId('conversation-row').filter({ hasText: 'A new question' });
  await waitFor('the new row in sight', () => inSight(fresh));
  assert.deepEqual(app.errors, []);
});

test('in a browser there is no card and no row for this computer', async () => {
  await open('/settings/voice');
  // The section's own settings are in, and no card came before them.
  await main().getByRole('region', { name: 'Voice' }).waitFor();
  assert.equal(await main().getByRole('region', { name: 'Qev on this computer' }).count(), 0);
  await open('/voice');
  assert.equal(await main().getByTestId('this-computer-voice').count(), 0);
});
