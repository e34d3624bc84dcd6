// Settings › General, Voice, Memory, People and Skills against the brain double: the save
// toasts, the slider's trailing save, facts, conversation notes, voice profiles and skills.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, sleep, NOW, TOKEN } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
let app;

const SLEEP_TEXT = 'Saved. Devices pick it up the next time they go to sleep.';
const SETTINGS = {
  claude_model: 'claude-haiku-4-5',
  task_model: 'claude-sonnet-4-5',
  computer_model: 'claude-opus-4-1',
  computer_max_steps: 50,
  instructions: '',
  voice_id: 'v1',
  voice_model: 'alloy',
  follow_up_seconds: 8,
  max_turn_wait_seconds: 1.2,
  memory_minutes: 30,
  stop_phrases: 'stop, thanks',
};

beforeEach(async () => {
  await app?.context.close();
  app = await appContext(chromium.browser);
  await brain.control('assistant', { settings: SETTINGS });
});

const page = () => app.page;
const main = () => app.page.getByRole('main');
const toasts = () => page().locator('[role="status"], [role="alert"]').filter({ hasText: /Saved|Couldn't/ }).allTextContents();
const sent = async (method, path) =>
  (await brain.received()).filter((r) => r.method === method && r.path === path).map((r) => JSON.parse(r.body || 'null'));
const open = async (section) => {
  await page().goto(`${brain.origin}/#/settings/${section}`);
};

test('saving: a sleep-applied key toasts the devices text, another "Saved", a discarded draft nothing, a failure "Couldn\'t save"', async () => {
  await open('general');
  const instructions = main().getByLabel('Your instructions');
  await instructions.fill('Call me Sam.');
  await main().getByRole('button', { name: 'Save', exact: true }).click();
  await page().getByRole('status').filter({ hasText: SLEEP_TEXT }).waitFor();
  // The saved value is now the draft's: no more Save or Discard.
  await main().getByRole('button', { name: 'Discard' }).waitFor({ state: 'detached' });

  await main().getByLabel('For voice').selectOption('claude-opus-4-1');
  await page().getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();

  // A draft put back to the saved text offers nothing to save; a draft discarded returns.
  await instructions.fill('Call me Sammy.');
  await main().getByRole('button', { name: 'Discard' }).click();
  assert.equal(await instructions.inputValue(), 'Call me Sam.');

  // A failed select save shows the saved value again.
  await brain.control('fail', { path: '/api/settings', method: 'PUT', status: 500, body: { detail: 'disk full' }, times: 1 });
  await main().getByLabel('For text').selectOption('claude-haiku-4-5');
  await page().getByRole('alert').filter({ hasText: "Couldn't save: disk full" }).waitFor();
  assert.equal(await main().getByLabel('For text').inputValue(), 'claude-sonnet-4-5');

  assert.deepEqual(await sent('PUT', '/api/settings'), [
    { instructions: 'Call me Sam.' },
    { claude_model: 'claude-opus-4-1' },
    { task_model: 'claude-haiku-4-5' },
  ]);
  assert.deepEqual(app.errors, []);
});

test('typing on during a slow save of a long text keeps what was typed', async () => {
  await brain.control('delay', { path: '/api/settings', method: 'PUT', hold: true, times: 1 });
  await open('general');
  const instructions = main().getByLabel('Your instructions');
  await instructions.fill('Call me Sam.');
  await main().getByRole('button', { name: 'Save', exact: true }).click();
  await waitFor('the held save', async () => (await sent('PUT', '/api/settings')).length === 1);
  await instructions.press('End');
  await instructions.pressSequentially(' Keep it short.');
  await brain.control('release', {});
  await page().getByRole('status').filter({ hasText: SLEEP_TEXT }).waitFor();
  assert.equal(await instructions.inputValue(), 'Call me Sam. Keep it short.');
  // Still a draft against the saved text: Save sends the rest.
  await main().getByRole('button', { name: 'Save', exact: true }).click();
  await main().getByRole('button', { name: 'Discard' }).waitFor({ state: 'detached' });
  assert.equal(await instructions.inputValue(), 'Call me Sam. Keep it short.');
  assert.deepEqual(await sent('PUT', '/api/settings'), [{ instructions: 'Call me Sam.' }, { instructions: 'Call me Sam. Keep it short.' }]);
  assert.deepEqual(app.errors, []);
});

test('a status refresh sent before a save was answered does not put back the settings it replaced', async () => {
  await open('general');
  const forVoice = main().getByLabel('For voice');
  await waitFor('the saved model', async () => (await forVoice.inputValue()) === 'claude-haiku-4-5');
  // The refresh's answer: the brain as it was before the save, with a label to tell it by.
  const auth = { headers: { Authorization: `Bearer ${TOKEN}` } };
  const old = await (await fetch(`${brain.api}/api/status`, auth)).json();
  old.options.claude_models['claude-opus-4-1'] = 'Opus (late answer)';
  await brain.control('status', { body: old });
  const refreshes = async () => (await brain.received()).filter((r) => r.method === 'GET' && r.path === '/api/status');
  const before = (await refreshes()).length;
  await brain.control('delay', { path: '/api/status', method: 'GET', hold: true, times: 1 });
  await brain.control('events/emit', { event: { type: 'device', device: 'Kitchen', connected: false } });
  await waitFor('the held refresh', async () => (await refreshes()).length > before);

  await forVoice.selectOption('claude-opus-4-1');
  await page().getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();
  await brain.control('release', {});
  await forVoice.getByRole('option', { name: 'Opus (late answer)' }).waitFor({ state: 'attached' });
  assert.equal(await forVoice.inputValue(), 'claude-opus-4-1');
  assert.deepEqual(app.errors, []);
});

test('voice: stop phrases toast "Saved"; a slider moved three times saves once, its last value, 650 ms after the last move', async () => {
  await open('voice');
  const phrases = main().getByLabel('Phrases that end a conversation');
  await phrases.fill('stop, thanks, goodnight');
  await main().getByRole('button', { name: 'Save', exact: true }).click();
  await page().getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();

  const slider = main().getByRole('slider', { name: 'Pause before answering' });
  await slider.focus();
  for (let i = 0; i < 3; i += 1) {
    await page().keyboard.press('ArrowRight');
    await sleep(120);
  }
  await main().getByText('1.5 s', { exact: true }).waitFor();
  // Still within the pause after the last move: nothing sent yet.
  assert.deepEqual((await sent('PUT', '/api/settings')).length, 1);
  await page().getByRole('status').filter({ hasText: SLEEP_TEXT }).waitFor();
  assert.deepEqual((await sent('PUT', '/api/settings')).slice(1), [{ max_turn_wait_seconds: 1.5 }]);

  // A failed slider save keeps what the user chose.
  await brain.control('fail', { path: '/api/settings', method: 'PUT', status: 500, body: { detail: 'nope' }, times: 1 });
  const memory = main().getByRole('slider', { name: 'Remember the conversation for' });
  await memory.focus();
  await page().keyboard.press('ArrowLeft');
  await page().getByRole('alert').filter({ hasText: "Couldn't save: nope" }).waitFor();
  await main().getByText('25 min', { exact: true }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('voice picker: the current voice until the list loads, choosing saves and a voice without a preview says so', async () => {
  await brain.control('assistant', {
    voices: [
      { id: 'v1', name: 'Aria', description: 'Warm and calm.', preview: null },
      { id: 'v2', name: 'Roger', description: 'Confident.', preview: null },
    ],
  });
  await open('voice');
  const picker = main().getByRole('combobox', { name: 'Voice', exact: true });
  await main().getByText('Warm and calm.').waitFor();
  await picker.selectOption('v2');
  await main().getByText('Confident.').waitFor();
  await page().getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();
  // Marked disabled, yet a press still says why.
  await main().getByRole('button', { name: 'Preview' }).click({ force: true });
  await page().getByRole('status').filter({ hasText: 'No preview for this voice' }).waitFor();
  assert.deepEqual(await sent('PUT', '/api/settings'), [{ voice_id: 'v2' }]);

  await brain.control('fail', { path: '/api/voices', status: 502, times: 1 });
  await page().reload();
  await main().getByText("Couldn't load the voice list from ElevenLabs.").waitFor();
  assert.deepEqual(await main().getByRole('combobox', { name: 'Voice', exact: true }).locator('option').allTextContents(), ['Current voice']);
});

// A short silent WAV: 8 kHz, 16-bit mono.
function silentWav(seconds) {
  const samples = Math.round(8000 * seconds);
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  return b;
}

test('voice preview: "Stop" while it plays, "Preview" again when it ends, fails, or another voice is chosen', async () => {
  await page().route('https://voices.example/**', (route) =>
    route.request().url().endsWith('broken.wav')
      ? route.fulfill({ status: 404, body: '' })
      : route.fulfill({ status: 200, contentType: 'audio/wav', body: silentWav(route.request().url().endsWith('long.wav') ? 30 : 1.5) }),
  );
  await brain.control('assistant', {
    voices: [
      { id: 'v1', name: 'Aria', description: 'Warm and calm.', preview: 'https://voices.example/short.wav' },
      { id: 'v2', name: 'Roger', description: 'Confident.', preview: 'https://voices.example/long.wav' },
      { id: 'v3', name: 'Sarah', description: 'Bright.', preview: 'https://voices.example/broken.wav' },
      { id: 'v4', name: 'Odd', description: 'Not a web address.', preview: 'javascript:alert(1)' },
    ],
  });
  await open('voice');
  const button = (name) => main().getByRole('button', { name, exact: true });
  await main().getByText('Warm and calm.').waitFor();
  await button('Preview').click();
  await button('Stop').waitFor();
  await button('Preview').waitFor();

  const picker = main().getByRole('combobox', { name: 'Voice', exact: true });
  // Choosing saves first: the chosen voice's description shows once it is the current one.
  const choose = async (id, description) => {
    await picker.selectOption(id);
    await main().getByText(description).waitFor();
  };
  await choose('v2', 'Confident.');
  await button('Preview').click();
  await button('Stop').waitFor();
  await choose('v3', 'Bright.');
  await button('Preview').waitFor();
  await button('Preview').click();
  await button('Preview').waitFor();
  await choose('v4', 'Not a web address.');
  await button('Preview').click({ force: true });
  await page().getByRole('status').filter({ hasText: 'No preview for this voice' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('memory: remember, newest first, search from seven facts, edit with Enter, Escape cancels, forget', async () => {
  const memory = Array.from({ length: 6 }, (_, i) => ({ id: `m${i + 1}`, text: `fact number ${i + 1}`, created: `June ${i + 1}` }));
  await brain.control('assistant', { memory });
  await open('memory');
  await main().getByText('6 facts').waitFor();
  assert.equal(await main().getByRole('searchbox', { name: 'Search facts' }).count(), 0);
  assert.equal(await main().getByTestId('fact').first().locator('p').first().textContent(), 'fact number 6');

  await main().getByLabel('Something Qev should remember').fill('  I take my coffee black  ');
  await main().getByRole('button', { name: 'Remember' }).click();
  await page().getByRole('status').filter({ hasText: 'Qev will remember that' }).waitFor();
  await main().getByText('7 facts').waitFor();
  assert.deepEqual(await sent('POST', '/api/memory'), [{ text: 'I take my coffee black' }]);
  assert.equal(await main().getByTestId('fact').first().locator('p').first().textContent(), 'I take my coffee black');

  const search = main().getByRole('searchbox', { name: 'Search facts' });
  await search.fill('NUMBER 3');
  assert.equal(await main().getByTestId('fact').count(), 1);
  await search.fill('tea');
  await main().getByText('No facts match “tea”.').waitFor();
  await search.fill('');

  const row = main().getByTestId('fact').filter({ hasText: 'fact number 2' });
  await row.getByRole('button', { name: 'Edit' }).click();
  await main().getByLabel('Edit fact').fill('changed my mind');
  await page().keyboard.press('Escape');
  await row.getByText('fact number 2').waitFor();
  await row.getByRole('button', { name: 'Edit' }).click();
  await main().getByLabel('Edit fact').fill('fact number two');
  await page().keyboard.press('Enter');
  await main().getByText('fact number two').waitFor();
  assert.deepEqual(await sent('PUT', '/api/memory/m2'), [{ text: 'fact number two' }]);

  await main().getByTestId('fact').filter({ hasText: 'fact number 5' }).getByRole('button', { name: 'Forget' }).click();
  await page().getByRole('status').filter({ hasText: 'Forgotten' }).waitFor();
  await main().getByText('6 facts').waitFor();
  assert.equal((await sent('DELETE', '/api/memory/m5')).length, 1);
  assert.deepEqual(app.errors, []);
});

test('conversation notes: search asks the brain, a note is deleted after the confirm, the tab is remembered', async () => {
  await brain.control('assistant', {
    conversations: [
      { id: 'c1', when: 'Yesterday', at: NOW - 86400, channel: 'voice', summary: 'Planned the garden beds.' },
      { when: 'Last week', at: NOW - 7 * 86400, channel: 'chat', summary: 'Chose a new kettle.' },
    ],
  });
  await open('memory');
  await main().getByRole('radio', { name: 'Conversation notes' }).click();
  await main().getByText('Planned the garden beds.').waitFor();
  // Only a note with an id can be deleted.
  assert.equal(await main().getByRole('button', { name: 'Delete note' }).count(), 1);

  await main().getByRole('searchbox', { name: 'Search past conversations' }).fill('kettle');
  await main().getByText('Planned the garden beds.').waitFor({ state: 'detached' });
  await main().getByText('Chose a new kettle.').waitFor();
  await main().getByRole('searchbox', { name: 'Search past conversations' }).fill('piano');
  await main().getByText('No notes match').waitFor();
  await main().getByRole('searchbox', { name: 'Search past conversations' }).fill('');
  await main().getByRole('button', { name: 'Delete note' }).click();
  const d = page().getByRole('dialog', { name: 'Delete this note?' });
  await d.getByRole('button', { name: 'Delete' }).click();
  await page().getByRole('status').filter({ hasText: 'Note deleted' }).waitFor();
  await main().getByText('Planned the garden beds.').waitFor({ state: 'detached' });
  assert.equal((await sent('DELETE', '/api/conversations/c1')).length, 1);
  const asked = (await brain.received()).filter((r) => r.path.startsWith('/api/conversations?')).map((r) => r.path);
  assert.ok(asked.includes('/api/conversations?q=kettle'), asked.join());

  await page().reload();
  await main().getByText('Chose a new kettle.').waitFor();

  // A device that has finished a conversation: its note shows without a reload.
  await brain.control('assistant', {
    conversations: [{ id: 'c3', when: 'Just now', at: NOW, channel: 'voice', summary: 'Booked the dentist.' }],
  });
  await brain.control('device', { name: 'Kitchen', state: 'sleeping' });
  await main().getByText('Booked the dentist.').waitFor({ timeout: 8000 });
  assert.deepEqual(app.errors, []);
});

test('people: the voices with their samples, forgetting one after the confirm; none left shows how to enrol', async () => {
  await brain.control('assistant', { voice_profiles: [{ name: 'Ana Lima', samples: 3 }, { name: 'Bo', samples: 1 }] });
  await open('people');
  await main().getByText('2 voices').waitFor();
  await main().getByText('1 sample', { exact: true }).waitFor();
  await main().getByRole('button', { name: "Forget Ana Lima's voice" }).click();
  await page().getByRole('dialog', { name: "Forget Ana Lima's voice?" }).getByRole('button', { name: 'Forget voice' }).click();
  await page().getByRole('status').filter({ hasText: "Forgot Ana Lima's voice" }).waitFor();
  await main().getByText('1 voice', { exact: true }).waitFor();
  assert.equal((await sent('DELETE', '/api/voice-profiles/Ana%20Lima')).length, 1);

  await main().getByRole('button', { name: "Forget Bo's voice" }).click();
  await page().getByRole('dialog', { name: "Forget Bo's voice?" }).getByRole('button', { name: 'Forget voice' }).click();
  await main().getByText('Qev knows no voices yet.').waitFor();
  assert.deepEqual(app.errors, []);
});

test('skills: the checks, a new skill, a rename sent to the old name, tidy up and the archived group', async () => {
  await brain.control('assistant', {
    skills: [
      { name: 'weekly-review', description: 'Plan the week.', body: '## Procedure\n\n1. Look back', triggers: ['weekly review', 'plan my week', 'week ahead', 'sunday'], created_by: 'owner', uses: 3, last_used: NOW - 2 * 86400, archived: false },
      { name: 'morning', description: 'The briefing.', body: '', triggers: [], created_by: 'bundled', uses: 0, last_used: null, archived: false },
      { name: 'old-trick', description: 'Gone.', body: '', triggers: [], created_by: 'qev', uses: 1, last_used: NOW - 90 * 86400, archived: true },
    ],
  });
  await open('skills');
  const review = main().getByTestId('skill-row').filter({ hasText: 'weekly-review' });
  await review.getByText('Used 3 times · last 2 d ago · “weekly review”, “plan my week”, “week ahead”').waitFor();
  await review.getByText('Yours').waitFor();
  await main().getByText('Archived · 1').waitFor();

  // A new skill: the checks in order, then added.
  await main().getByRole('button', { name: 'New skill' }).click();
  const form = main().getByRole('form', { name: 'New skill' });
  assert.equal(await form.getByLabel('Procedure').inputValue(), '## Procedure\n\n1. ');
  await form.getByRole('button', { name: 'Add skill' }).click();
  await form.getByText('Give the skill a name.').waitFor();
  await form.getByLabel('Name').fill('tidy-desk');
  await form.getByRole('button', { name: 'Add skill' }).click();
  await form.getByText("Say in one line what it's for, so Qev knows when to use it.").waitFor();
  await form.getByLabel("What it's for").fill(' Clear the desk. ');
  await form.getByLabel('Phrases that bring it up').fill('tidy up, , clear desk ');
  await form.getByRole('button', { name: 'Preview' }).click();
  await form.getByRole('heading', { name: 'Procedure' }).waitFor();
  await form.getByRole('button', { name: 'Edit' }).click();
  await form.getByRole('button', { name: 'Add skill' }).click();
  await page().getByRole('status').filter({ hasText: 'Skill added' }).waitFor();
  await main().getByTestId('skill-row').filter({ hasText: 'tidy-desk' }).waitFor();
  assert.deepEqual(await sent('PUT', '/api/skills/tidy-desk'), [
    { name: 'tidy-desk', description: 'Clear the desk.', body: '## Procedure\n\n1. ', triggers: ['tidy up', 'clear desk'] },
  ]);

  // Renaming goes to the old name.
  await review.getByText('Plan the week.').click();
  const edit = main().getByRole('form', { name: 'Edit weekly-review' });
  await edit.getByLabel('Name').fill('week-plan');
  await edit.getByRole('button', { name: 'Save skill' }).click();
  await page().getByRole('status').filter({ hasText: 'Skill saved' }).waitFor();
  await main().getByTestId('skill-row').filter({ hasText: 'week-plan' }).waitFor();
  const [renamed] = await sent('PUT', '/api/skills/weekly-review');
  assert.equal(renamed.name, 'week-plan');
  assert.deepEqual(renamed.triggers, ['weekly review', 'plan my week', 'week ahead', 'sunday']);

  // Tidying archives the never-used ones (morning and the new tidy-desk).
  await main().getByRole('button', { name: 'Tidy up', exact: true }).click();
  await page().getByRole('status').filter({ hasText: 'Archived 2 unused skills' }).waitFor();
  await main().getByText('Archived · 3').waitFor();
  await main().getByRole('button', { name: 'Tidy up', exact: true }).click();
  await page().getByRole('status').filter({ hasText: 'Nothing to tidy up' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('a brain without these endpoints says so; a failed load offers "Try again"', async () => {
  await brain.control('fail', { path: '/api/skills', status: 404, times: 1 });
  await open('skills');
  await main().getByText("This brain doesn't support skills yet").waitFor();
  await brain.control('fail', { path: '/api/voice-profiles', status: 500, body: { detail: 'db locked' }, times: 1 });
  await open('people');
  await main().getByText("Couldn't load voice profiles").waitFor();
  await main().getByRole('button', { name: 'Try again' }).click();
  await main().getByText('Qev knows no voices yet.').waitFor();
  await waitFor('no page errors', () => app.errors.length === 0);
});

test('two choices of one setting while the first save is slow: the last one stands', async () => {
  await brain.control('assistant', { settings: { claude_model: 'claude-sonnet-4-5' } });
  await open('general');
  const forVoice = main().getByLabel('For voice');
  await waitFor('the saved model', async () => (await forVoice.inputValue()) === 'claude-sonnet-4-5');
  await brain.control('delay', { path: '/api/settings', method: 'PUT', ms: 1500, times: 1 });
  await forVoice.selectOption('claude-opus-4-1');
  await waitFor('the slow save', async () => (await sent('PUT', '/api/settings')).length === 1);
  await forVoice.selectOption('claude-haiku-4-5');
  await waitFor('both saves answered', async () => (await sent('PUT', '/api/settings')).length === 2 && (await brain.received()).every((r) => r.answered));
  const auth = { headers: { Authorization: `Bearer ${TOKEN}` } };
  const { settings } = await (await fetch(`${brain.api}/api/status`, auth)).json();
  assert.equal(settings.claude_model, 'claude-haiku-4-5');
  await waitFor('the select on the last choice', async () => (await forVoice.inputValue()) === 'claude-haiku-4-5');
  assert.deepEqual(app.errors, []);
});
