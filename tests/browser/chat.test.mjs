// Home and chat in a browser signed in to the brain double: a question from Home streamed
// into its new chat, the ways an answer ends (error, stop, reload, a second one refused),
// attachments, answering on a voice device, and what the brain writes shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, ev, NOW } from './helpers.mjs';
import { jpegSize, png } from './images.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const hash = () => app.page.evaluate(() => location.hash);
const main = () => app.page.getByRole('main');
const box = () => main().getByRole('textbox', { name: 'Message' });
const answers = () => main().getByTestId('assistant-message');

async function open(path) {
  await app.page.goto(`${brain.origin}/#${path}`);
  await app.page.getByText('Connected', { exact: true }).waitFor();
}

// A chat of the brain's, open in the page.
async function openChat(id = 'c1', title = 'Plans') {
  await brain.control('seed', { chats: [{ id, title, updated: NOW - 60 }] });
  await open(`/chat/${id}`);
  await main().getByRole('button', { name: title }).waitFor();
}

async function ask(text) {
  await box().fill(text);
  await box().press('Enter');
}

const sentMessages = async (id = 'c1') => (await brain.chats()).find((c) => c.id === id).messages;

test('from Home: a new chat opens, Qev thinks, the answer streams in as Markdown with its footer', async () => {
  await brain.control('chat-ids', { ids: ['n1'] });
  await brain.control('reply', {
    events: [
      ev({ type: 'delta', text: 'It will be **sunny**' }, 400),
      ev({ type: 'tool_start', id: 't1', name: 'weather__get_forecast', input: { query: 'Lisbon tomorrow' } }, 50),
      ev({ type: 'tool_end', id: 't1', ok: true, preview: '24 °C, clear' }, 50),
      ev({ type: 'done', message: { role: 'assistant', parts: [{ type: 'text', text: 'It will be **sunny**' }, { type: 'tool', id: 't1', name: 'weather__get_forecast', input: { query: 'Lisbon tomorrow' }, status: 'ok', preview: '24 °C, clear' }], seconds: 2.345, model: 'claude-opus-4-1', at: NOW } }, 300),
    ],
  });
  await open('/');
  // No chats yet: suggestions fill the box.
  await main().getByRole('button', { name: "What's on my calendar tomorrow?" }).click();
  assert.equal(await box().inputValue(), "What's on my calendar tomorrow?");
  await ask('Weather in Lisbon tomorrow?');

  await waitFor('the new chat', async () => (await hash()) === '#/chat/n1');
  await main().getByText('Qev is thinking…').waitFor();
  await main().locator('strong', { hasText: 'sunny' }).waitFor();
  const tool = main().getByTestId('tool-row');
  await tool.getByText('Get forecast').waitFor();
  await tool.getByText('Lisbon tomorrow').waitFor();
  const footer = main().getByTestId('message-footer');
  await footer.waitFor();
  assert.match(await footer.innerText(), /15:00\s*· 2\.3 s\s*· Opus 4\.1\s*·\s*Copy/);
  await tool.getByRole('button').click();
  await tool.getByText('24 °C, clear').waitFor();
  assert.equal(await answers().count(), 1);
  // Home's box was cleared; the chat went out with the default text model.
  assert.deepEqual((await sentMessages('n1')).map((m) => m.text), ['Weather in Lisbon tomorrow?']);
  const created = (await brain.received()).find((r) => r.method === 'POST' && r.path === '/api/chats');
  assert.deepEqual(JSON.parse(created.body), {});
  await app.page.getByRole('complementary', { name: 'Sidebar' }).getByText('Weather in Lisbon', { exact: false }).count();
  assert.deepEqual(app.errors, []);
});

test('a stream error ends the answer in red, keeping what came; a failed send says why', async () => {
  await openChat();
  await brain.control('reply', { events: [ev({ type: 'delta', text: 'Half an answer' }), ev({ type: 'error', detail: 'The model is overloaded' }, 100)] });
  await ask('Go on');
  await main().getByText('The model is overloaded').waitFor();
  await main().getByText('Half an answer').waitFor();
  assert.equal(await main().locator('.text-danger', { hasText: 'The model is overloaded' }).count(), 1);

  await brain.control('reply', { status: 500, body: { detail: 'Database locked' } });
  await ask('Again');
  await app.page.getByRole('alert').filter({ hasText: 'Database locked' }).waitFor();
  await main().locator('.text-danger', { hasText: 'Database locked' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('stop: Escape stops the answer; a brain that ignores it is cut off after four seconds', async () => {
  await openChat();
  await brain.control('reply', { events: [], hold: true });
  await ask('Write me an essay');
  await main().getByText('Qev is thinking…').waitFor();
  await box().press('Escape');
  await main().getByText('Stopped before Qev answered.').waitFor();
  assert.match(await main().getByTestId('message-footer').innerText(), /^Stopped ·/);
  assert.equal((await brain.received()).filter((r) => r.path === '/api/chats/c1/stop').length, 1);

  // The stop gets lost: the page gives up on the stream itself and reads the chat again.
  await brain.control('fail', { path: '/api/chats/c1/stop', status: 502, times: 1 });
  await brain.control('reply', { events: [ev({ type: 'delta', text: 'Still going' })], hold: true });
  await ask('Another');
  await main().getByText('Still going').waitFor();
  await main().getByRole('button', { name: 'Stop' }).click();
  await app.page.waitForTimeout(1000);
  assert.equal(await main().locator('[data-streaming="true"]').count(), 1, 'still streaming within the grace time');
  await waitFor('streaming ended', async () => (await main().locator('[data-streaming="true"]').count()) === 0, 20000);
  await waitFor('the chat read again', async () => (await brain.received()).filter((r) => r.method === 'GET' && r.path === '/api/chats/c1').length >= 2);
  assert.deepEqual(app.errors, []);
});

test('a reload during an answer follows it to its end, with one answer shown', async () => {
  await openChat();
  await brain.control('reply', {
    events: [ev({ type: 'delta', text: 'First half, ' }), ev({ type: 'delta', text: 'second half.' }, 3000), ev({ type: 'done', message: { role: 'assistant', parts: [{ type: 'text', text: 'First half, second half.' }], seconds: 1.6, model: 'claude-sonnet-4-5' } }, 100)],
  });
  await ask('Tell me');
  await main().getByText('First half,').waitFor();
  await app.page.reload();
  await main().getByText('First half, second half.').waitFor({ timeout: 8000 });
  await main().getByTestId('message-footer').waitFor();
  assert.equal(await answers().count(), 1);
  assert.equal(await main().getByTestId('user-message').count(), 1);
  const [chat] = await brain.chats();
  assert.equal(chat.attaches, 1);
  assert.deepEqual(app.errors, []);
});

test('a message stream cut short while Qev answers on: the attach replaces the part shown, one answer', async () => {
  await openChat();
  const done = { role: 'assistant', parts: [{ type: 'text', text: 'Part one. Part two.' }], seconds: 1.6, model: 'claude-sonnet-4-5' };
  await brain.control('reply', {
    events: [ev({ type: 'delta', text: 'Part one.' }), { cut: true }, { until: 'attach' }, ev({ type: 'delta', text: ' Part two.' }), ev({ type: 'done', message: done })],
  });
  await ask('Tell me');
  await main().getByTestId('message-footer').waitFor();
  const shown = (await answers().allInnerTexts()).map((x) => x.replace(/\s+/g, ' ').trim());
  assert.deepEqual(shown, ['Part one. Part two. · 1.6 s · Sonnet 4.5 · Copy']);
  const [chat] = await brain.chats();
  assert.equal(chat.attaches, 1);
  assert.deepEqual(app.errors, []);
});

test('409: a message while another answer runs shows that answer once and keeps what was typed', async () => {
  await openChat();
  // Another client's question is being answered, and this page has not heard of it.
  await brain.control('events/silent', { on: true });
  await brain.control('reply', { events: [ev({ type: 'delta', text: 'Answer for the other tab' })], hold: true });
  const other = fetch(`${brain.api}/api/chats/c1/messages`, {
    method: 'POST',
    headers: { Authorization: 'Bearer tok-123', 'Content-Type': 'application/json' },
    body: JSON.stringify({ text: 'From elsewhere' }),
  });
  await waitFor('the other answer running', async () => (await brain.chats())[0].running);
  await ask('Mine');
  await app.page.getByRole('alert').filter({ hasText: 'Qev is already answering in this chat' }).waitFor();
  await main().getByText('Answer for the other tab').waitFor();
  assert.equal(await main().getByTestId('user-message').count(), 0);
  assert.equal(await answers().count(), 1);
  assert.equal(await box().inputValue(), 'Mine');
  await fetch(`${brain.api}/api/chats/c1/stop`, { method: 'POST', headers: { Authorization: 'Bearer tok-123' } });
  (await other).body?.cancel();
  await main().getByText('Stopped ·').waitFor();
  assert.deepEqual(app.errors, []);
});

test('a send that fails for any reason gives back the text and the attachments', async () => {
  await openChat();
  const input = main().getByTestId('attach-input');
  const thumbs = main().getByRole('img', { name: /^Attached image/ });
  const failures = [
    { status: 413, body: { detail: 'Too large' } },
    { status: 422, body: { detail: 'Bad attachment' } },
    { status: 500, body: { detail: 'Brain failure' } },
    { drop: true },
  ];
  for (const [i, failure] of failures.entries()) {
    await brain.control('fail', { path: '/api/chats/c1/messages', method: 'POST', times: 1, ...failure });
    if (i === 0) {
      await input.setInputFiles([
        { name: 'p.png', mimeType: 'image/png', buffer: png(20, 20) },
        { name: 'notes.md', mimeType: 'text/markdown', buffer: Buffer.from('# Notes') },
      ]);
      await waitFor('the thumbnail', async () => (await thumbs.count()) === 1);
    }
    await ask(`Try ${i}`);
    const label = failure.body?.detail ?? 'the lost connection';
    await waitFor(`the send refused with ${label}`, async () => (await box().inputValue()) === `Try ${i}`);
    assert.equal(await thumbs.count(), 1, label);
    await main().getByRole('button', { name: 'Remove notes.md' }).waitFor();
  }
  // Sent at last, with both.
  await ask('Try 4');
  await waitFor('sent', async () => (await sentMessages()).length === 1);
  const [sent] = await sentMessages();
  assert.deepEqual([sent.text, sent.images.length, sent.files.map((f) => f.name)], ['Try 4', 1, ['notes.md']]);
  assert.deepEqual(app.errors, []);
});

test('attachments: wrong type refused, six images at most, a large picture sent as a 1568 px JPEG on white', async () => {
  await openChat();
  const input = main().getByTestId('attach-input');
  await input.setInputFiles([{ name: 'tool.exe', mimeType: 'application/x-msdownload', buffer: Buffer.from('MZ') }]);
  await app.page.getByRole('alert').filter({ hasText: 'Qev can read images, PDF, Word, Excel, CSV, text and Markdown files' }).waitFor();

  const small = (i) => ({ name: `p${i}.png`, mimeType: 'image/png', buffer: png(20 + i, 20) });
  await input.setInputFiles(Array.from({ length: 7 }, (_, i) => small(i)));
  const thumbs = main().getByRole('img', { name: /^Attached image/ });
  await waitFor('six thumbnails', async () => (await thumbs.count()) === 6);
  await input.setInputFiles([small(8)]);
  await app.page.getByRole('alert').filter({ hasText: 'Up to 6 images per message' }).waitFor();
  for (let i = 6; i >= 1; i -= 1) await main().getByRole('button', { name: `Remove image ${i}` }).click();

  // Clear, and bigger than the brain takes: scaled, and painted on white.
  await input.setInputFiles([
    { name: 'wide.png', mimeType: 'image/png', buffer: png(3000, 2000, [0, 0, 0, 0]) },
    { name: 'notes.md', mimeType: '', buffer: Buffer.from('# Notes') },
  ]);
  await waitFor('one thumbnail', async () => (await thumbs.count()) === 1);
  await main().getByText('notes.md').waitFor();
  await ask('What is this?');
  await waitFor('sent', async () => (await sentMessages()).length === 1);
  const [sent] = await sentMessages();
  assert.equal(sent.images.length, 1);
  assert.equal(sent.images[0].mime, 'image/jpeg');
  const jpeg = Buffer.from(sent.images[0].data, 'base64');
  assert.deepEqual(jpegSize(jpeg), { width: 1568, height: 1045 });
  const pixel = await app.page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/jpeg;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return [...ctx.getImageData(10, 10, 1, 1).data];
  }, sent.images[0].data);
  assert.ok(pixel.slice(0, 3).every((v) => v > 245), `white, not ${pixel}`);
  assert.deepEqual(sent.files.map((f) => [f.name, f.mime, Buffer.from(f.data, 'base64').toString()]), [['notes.md', 'text/markdown', '# Notes']]);
  // The message shows its picture and document.
  await main().getByTestId('user-message').getByRole('img', { name: 'Image 1' }).waitFor();
  assert.deepEqual(app.errors, []);
});

test('answering on a device: the box says where, the brain gets it, and a device gone turns it back', async () => {
  await brain.control('device', { name: 'Kitchen', connected: true });
  await open('/');
  const target = main().getByRole('combobox', { name: 'Where Qev answers' });
  await target.selectOption('Kitchen');
  assert.equal(await box().getAttribute('placeholder'), 'Qev answers out loud on Kitchen');
  assert.ok(await main().getByRole('button', { name: 'Attach files' }).isDisabled());
  assert.ok(await main().getByRole('combobox', { name: 'Model' }).isDisabled());
  await box().fill('Lights off');
  await main().getByRole('button', { name: 'Send to Kitchen' }).click();
  const toast = app.page.getByRole('status').filter({ hasText: 'Sent to Kitchen. Qev answers out loud there.' });
  await toast.waitFor();
  assert.deepEqual(await brain.control('asks'), [{ text: 'Lights off', device: 'Kitchen' }]);
  assert.equal(await box().inputValue(), '');
  await toast.getByRole('button', { name: 'Watch' }).click();
  await waitFor('the voice page', async () => (await hash()) === '#/voice');

  await app.page.goBack();
  await main().getByRole('combobox', { name: 'Where Qev answers' }).selectOption('Kitchen');
  await brain.control('device', { name: 'Kitchen', connected: false });
  await waitFor('a text chat again', async () => (await box().getAttribute('placeholder')) === 'Ask Qev');
  assert.equal(await main().getByRole('combobox', { name: 'Where Qev answers' }).count(), 0);
  assert.deepEqual(app.errors, []);
});

// On a phone the composer's row of controls fits its box: Send stays a button to press, with
// or without a device to answer on.
test('on a phone the composer keeps Send and the answer target inside its box and the screen', async () => {
  await brain.control('device', { name: 'Office speaker', connected: true });
  await open('/');
  const composer = main().locator('[data-tour="composer"]');
  const outside = (names) =>
    composer.evaluate((el, wanted) => {
      const box = el.getBoundingClientRect();
      const width = document.documentElement.clientWidth;
      return [...el.querySelectorAll('button, select')]
        .filter((c) => wanted.includes(c.getAttribute('aria-label') || c.innerText.trim()))
        .map((c) => [c.getAttribute('aria-label') || c.innerText.trim(), c.getBoundingClientRect()])
        .filter(([, r]) => r.left < box.left - 1 || r.right > box.right + 1 || r.right > width || r.width < 24)
        .map(([name, r]) => `${name} at ${Math.round(r.left)}–${Math.round(r.right)} in ${Math.round(box.left)}–${Math.round(box.right)}`);
    }, names);
  for (const width of [390, 360]) {
    await app.page.setViewportSize({ width, height: 844 });
    await main().getByRole('combobox', { name: 'Where Qev answers' }).selectOption('');
    assert.deepEqual(await outside(['Attach files', 'Model', 'Where Qev answers', 'Send']), [], `${width} px`);
    await main().getByRole('combobox', { name: 'Where Qev answers' }).selectOption('Office speaker');
    assert.deepEqual(await outside(['Where Qev answers', 'Send to Office speaker']), [], `${width} px, a device chosen`);
  }
  await box().fill('Lights off');
  await main().getByRole('button', { name: 'Send to Office speaker' }).click();
  await waitFor('sent', async () => (await brain.control('asks')).length === 1);
  assert.deepEqual(app.errors, []);
});

test('parts of odd shapes from the brain: a result that is not text shows as JSON, from the answer and from the loaded chat', async () => {
  await openChat();
  const parts = [
    { type: 'tool', id: { odd: true }, name: 'web_search', input: { query: 'desks' }, status: 'ok', preview: { hits: 3, top: ['a'] } },
    { type: 'tool', id: 't2', name: ['x'], input: 'plain', status: 7, preview: 42 },
    { type: 'text', text: { not: 'text' } },
    { type: 'text', text: 'Found some.' },
    null,
  ];
  await brain.control('reply', { events: [ev({ type: 'done', message: { role: 'assistant', parts, seconds: 1, model: 'claude-sonnet-4-5' } })] });
  await ask('Desks?');
  for (const pass of ['streamed', 'loaded']) {
    await main().getByText('Found some.').waitFor();
    const rows = main().getByTestId('tool-row');
    assert.equal(await rows.count(), 2, pass);
    await rows.nth(0).getByRole('button').click();
    await rows.nth(0).getByText('"hits": 3').waitFor();
    await rows.nth(1).getByRole('button').click();
    await rows.nth(1).locator('pre').filter({ hasText: /^42$/ }).waitFor();
    assert.equal(await main().getByText('Something went wrong').count(), 0, pass);
    if (pass === 'streamed') await app.page.reload();
  }
  assert.deepEqual(app.errors, []);
});

test('what the brain writes is shown as text, never run', async () => {
  const hostile = '<img src=x onerror="window.__hit=1"> <script>window.__hit=2</script> [go](javascript:window.__hit=3)';
  await brain.control('seed', {
    chats: [{ id: 'c1', title: '<b onmouseover=alert(1)>Plans</b>', updated: NOW - 60, messages: [{ role: 'user', text: '<i>hi</i>' }, { role: 'assistant', text: hostile }] }],
  });
  await open('/chat/c1');
  await main().getByText('<img src=x onerror="window.__hit=1">', { exact: false }).waitFor();
  await main().getByText('<i>hi</i>').waitFor();
  await main().getByRole('button', { name: '<b onmouseover=alert(1)>Plans</b>' }).waitFor();
  assert.equal(await main().locator('[data-testid="messages"] img, [data-testid="messages"] script, [data-testid="messages"] i').count(), 0);
  await main().getByText('go').click();
  await app.page.waitForTimeout(200);
  assert.equal(await app.page.evaluate(() => window.__hit), undefined);
  assert.equal(await hash(), '#/chat/c1');
  assert.deepEqual(app.errors, []);
});

test('mentions: the fixed entries, then notes found by name, chosen with the keyboard', async () => {
  await brain.control('notes', { notes: [{ path: 'Projects/Garden plan.md', name: 'Garden plan' }, { path: 'Daily/2026-06-10.md', name: '2026-06-10' }] });
  await openChat();
  const list = main().getByRole('listbox', { name: 'Mentions' });
  await box().fill('Compare @');
  assert.deepEqual(await list.getByRole('option').evaluateAll((os) => os.map((o) => o.firstChild.textContent)), ['@note:', '@today', '@url:']);
  await box().press('ArrowDown');
  await box().press('Enter');
  assert.equal(await box().inputValue(), 'Compare @today ');
  await box().press('End');
  await box().pressSequentially('and @note:"Gar');
  await list.getByRole('option', { name: /Garden plan/ }).waitFor();
  await list.getByText('Projects/Garden plan.md').waitFor();
  await box().press('Tab');
  assert.equal(await box().inputValue(), 'Compare @today and @note:"Garden plan" ');
  assert.equal(await list.count(), 0);
  const searches = (await brain.received()).filter((r) => r.path.startsWith('/api/notes/search'));
  assert.ok(searches.length >= 1 && searches.every((r) => r.path.startsWith('/api/notes/search?q=')), JSON.stringify(searches.map((r) => r.path)));
  assert.deepEqual(app.errors, []);
});

test('a deleted chat says it is gone and offers a new one; a brain without the endpoint still says it is out of date', async () => {
  await brain.control('seed', { chats: [] });
  await open('/chat/deleted-one');
  await main().getByText("This chat doesn't exist any more.").waitFor();
  assert.equal(await main().getByText("doesn't support", { exact: false }).count(), 0);
  assert.equal(await app.page.getByRole('heading', { name: 'New chat' }).count(), 0);
  await main().getByRole('button', { name: 'New chat' }).click();
  await waitFor('a new chat', async () => (await hash()) === '#/chat/new');

  await brain.control('fail', { path: '/api/chats/c9', status: 404 });
  await open('/chat/c9');
  await main().getByText("This brain doesn't support this chat yet").waitFor();
  assert.deepEqual(app.errors, []);
});

test('reference links and footnotes defined below the text they serve', async () => {
  const text = 'See [the docs][1] and a note[^n].\n\n## More\n\nAgain[^n].\n\n[1]: https://example.com/docs\n[^n]: The note.';
  await brain.control('seed', { chats: [{ id: 'c1', title: 'Refs', updated: NOW - 60, messages: [{ role: 'user', text: 'Refs?' }, { role: 'assistant', text }] }] });
  await open('/chat/c1');
  const answer = answers().first();
  await answer.getByRole('link', { name: 'the docs' }).waitFor();
  assert.equal(await answer.getByRole('link', { name: 'the docs' }).getAttribute('href'), 'https://example.com/docs');
  assert.deepEqual(await answer.locator('a[data-footnote-ref]').allTextContents(), ['1', '1']);
  assert.equal(await answer.locator('section[data-footnotes] li').count(), 1);
  assert.equal((await answer.textContent()).includes('[^n]'), false);
  assert.deepEqual(app.errors, []);
});

test('the first message of a new chat that fails to go out comes back to the box with its attachment', async () => {
  for (const [i, failure] of [{ status: 500, body: { detail: 'Brain failure' } }, { drop: true }].entries()) {
    await brain.control('chat-ids', { ids: [`n${i}`] });
    await brain.control('fail', { path: `/api/chats/n${i}/messages`, method: 'POST', times: 1, ...failure });
    await open('/');
    await main().getByTestId('attach-input').setInputFiles([{ name: 'p.png', mimeType: 'image/png', buffer: png(20, 20) }]);
    await waitFor('the thumbnail', async () => (await main().getByRole('img', { name: /^Attached image/ }).count()) === 1);
    await ask(`First question ${i}`);
    await waitFor('the new chat', async () => (await hash()) === `#/chat/n${i}`);
    const label = failure.body?.detail ?? 'the lost connection';
    await waitFor(`the message back after ${label}`, async () => (await box().inputValue()) === `First question ${i}`);
    assert.equal(await main().getByRole('img', { name: /^Attached image/ }).count(), 1, label);
  }
  assert.deepEqual(app.errors, []);
});

test('the connection lost while Qev answers: the message stays sent and the answer is followed to its end', async () => {
  await openChat();
  const done = { role: 'assistant', parts: [{ type: 'text', text: 'Part one. Part two.' }], seconds: 1.6, model: 'claude-sonnet-4-5' };
  await brain.control('reply', {
    events: [ev({ type: 'delta', text: 'Part one.' }), { drop: true }, { until: 'attach' }, ev({ type: 'delta', text: ' Part two.' }), ev({ type: 'done', message: done })],
  });
  await ask('Tell me');
  await main().getByTestId('message-footer').waitFor();
  const shown = (await answers().allInnerTexts()).map((x) => x.replace(/\s+/g, ' ').trim());
  assert.deepEqual(shown, ['Part one. Part two. · 1.6 s · Sonnet 4.5 · Copy']);
  assert.equal(await box().inputValue(), '');
  assert.equal(await main().getByTestId('user-message').count(), 1);
  assert.equal(await app.page.getByRole('alert').count(), 0);
  assert.deepEqual((await sentMessages()).map((m) => m.text), ['Tell me']);
  assert.deepEqual(app.errors, []);
});

test('a message sent while the chat still loads goes after its history, which stays shown', async () => {
  await brain.control('seed', { chats: [{ id: 'c1', title: 'Plans', updated: NOW - 60, messages: [{ role: 'user', text: 'Earlier question' }, { role: 'assistant', text: 'Earlier answer' }] }] });
  await brain.control('delay', { path: '/api/chats/c1', method: 'GET', hold: true, times: 1 });
  await app.page.goto(`${brain.origin}/#/chat/c1`);
  await waitFor('the chat asked for', async () => (await brain.received()).some((r) => r.method === 'GET' && r.path === '/api/chats/c1'));
  await ask('New one');
  await brain.control('release', {});
  await waitFor('two answers', async () => (await main().getByTestId('message-footer').count()) === 2);
  assert.deepEqual(await main().getByTestId('user-message').allInnerTexts(), ['Earlier question', 'New one']);
  assert.match((await answers().allInnerTexts()).join('\n'), /Earlier answer[\s\S]*You said: New one/);
  assert.deepEqual(app.errors, []);
});

test('a stop pressed while a message waits for the chat to load stops its answer once the brain has it', async () => {
  await brain.control('seed', { chats: [{ id: 'c1', title: 'Plans', updated: NOW - 60 }] });
  await brain.control('delay', { path: '/api/chats/c1', method: 'GET', hold: true, times: 1 });
  await brain.control('reply', { events: [], hold: true });
  await app.page.goto(`${brain.origin}/#/chat/c1`);
  await waitFor('the chat asked for', async () => (await brain.received()).some((r) => r.method === 'GET' && r.path === '/api/chats/c1'));
  await ask('Write me an essay');
  await main().getByText('Qev is thinking…').waitFor();
  await box().press('Escape');
  await brain.control('release', {});
  await main().getByText('Stopped before Qev answered.').waitFor();
  const posts = (await brain.received()).filter((r) => r.method === 'POST').map((r) => r.path);
  assert.deepEqual(posts, ['/api/chats/c1/messages', '/api/chats/c1/stop']);
  assert.deepEqual(app.errors, []);
});
