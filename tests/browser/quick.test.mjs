// The quick-ask page against the brain double, with a recording desktop bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openTab, waitFor, sleep, ev, raw, bytes, TOKEN } from './helpers.mjs';

let tab;
const { brain } = useBrowserSuite({
  reset: true,
  setUp: async ({ chromium }) => {
    tab = await openTab(chromium.browser);
  },
});

const NO_BRAIN = 'Connect Orvel Agent to a brain first (open the app).';

// The quick-ask page, freshly loaded; by default connected to the brain double.
async function quick(opts = {}) {
  const connection = 'connection' in opts ? opts.connection : { url: brain.api, token: TOKEN };
  await tab.open(`${brain.origin}/__desktop/quick.html`, { ...opts, connection });
  const { page } = tab;
  return {
    page,
    errors: tab.errors,
    calls: tab.calls,
    field: page.locator('#field'),
    body: page.locator('#answer .body'),
    // Types a question and sends it with Enter.
    async ask(text) {
      await page.locator('#field').fill(text);
      await page.locator('#field').press('Enter');
    },
    // Waits until no question is in progress.
    settled: () => page.waitForSelector('#card[aria-busy="false"]', { timeout: 5000 }),
    tools: () => page.locator('#answer .tool').allTextContents(),
    alerts: () => page.locator('#answer .alert').allTextContents(),
    bodyText: () => page.locator('#answer .body').evaluate((n) => n.innerText),
  };
}

const posts = async (path) => (await brain.received()).filter((r) => r.method === 'POST' && r.path === path);

test('the page opens compact with the field focused, and takes the focus back with the window', async () => {
  const q = await quick();
  assert.equal(await q.page.title(), 'Ask Qev');
  assert.equal(await q.field.getAttribute('placeholder'), 'Ask Qev anything');
  assert.equal(await q.field.getAttribute('autocomplete'), 'off');
  assert.ok(await q.field.evaluate((n) => document.activeElement === n));
  assert.equal(await q.page.locator('#answer').isVisible(), false);
  assert.equal(await q.page.locator('footer').isVisible(), false);

  await q.field.evaluate((n) => n.blur());
  await q.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  assert.ok(await q.field.evaluate((n) => document.activeElement === n));

  // A blank question is not a question.
  await q.ask('   ');
  await sleep(100);
  assert.deepEqual(await q.calls(), []);
  assert.equal(await q.page.locator('#answer').isVisible(), false);
});

test('a first question creates one chat, streams its answer as plain text, and follow-ups reuse the chat', async () => {
  const question = Array.from({ length: 80 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  const hostile = '<img src=x onerror="window.__owned=1"><b>bold</b>';
  await brain.control('reply', {
    events: [
      ev({ type: 'tool_start', name: 'web_search' }),
      ev({ type: 'tool_start', name: 'read_file_now' }),
      ev({ type: 'tool_end', name: 'web_search' }),
      ev({ type: 'delta', text: 'Here: ' }),
      ev({ type: 'delta', text: `${hostile}\nsecond line` }, 20),
      ev({ type: 'done', message: { role: 'assistant' } }),
    ],
  });
  const q = await quick();
  await q.ask(question);
  await q.settled();

  const [chat] = await brain.chats();
  assert.equal((await brain.chats()).length, 1);
  assert.equal(chat.title, question.slice(0, 60));
  assert.deepEqual(chat.messages.map((m) => m.text), [question]);
  for (const path of ['/api/chats', `/api/chats/${chat.id}/messages`]) {
    const [r] = await posts(path);
    assert.equal(r.headers.authorization, `Bearer ${TOKEN}`, path);
    assert.equal(r.headers['content-type'], 'application/json', path);
    assert.equal(r.headers.origin, brain.origin, path);
  }

  assert.equal(await q.bodyText(), `Here: ${hostile}\nsecond line`);
  assert.equal(await q.page.locator('img, b').count(), 0);
  assert.equal(await q.page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(await q.tools(), ['· web search', '· read file now']);
  assert.ok(
    await q.page.evaluate(() => {
      const tool = document.querySelector('#answer .tool');
      const body = document.querySelector('#answer .body');
      return !!(tool.compareDocumentPosition(body) & Node.DOCUMENT_POSITION_FOLLOWING);
    }),
    'tool lines sit above the answer',
  );
  assert.deepEqual(await q.alerts(), []);
  assert.equal(await q.field.inputValue(), '');
  assert.equal(await q.field.getAttribute('placeholder'), 'Ask a follow-up');
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.resizeQuick'), [['app.resizeQuick', 420]]);
  assert.ok(await q.page.locator('footer').isVisible());

  await q.ask('  And tomorrow?  ');
  await q.settled();
  const chats = await brain.chats();
  assert.equal(chats.length, 1);
  assert.deepEqual(chats[0].messages.map((m) => m.text), [question, 'And tomorrow?']);
  // Only the latest exchange is shown.
  assert.equal(await q.bodyText(), 'You said: And tomorrow?');
  assert.deepEqual(await q.tools(), []);
  assert.deepEqual(q.errors, []);
});

test('chat titles are cut to 60 UTF-16 units without splitting a character in two', async () => {
  const emoji = '\u{1F600}'; // two UTF-16 units
  const cases = [
    { question: `${'x'.repeat(59)}${emoji}tail`, title: 'x'.repeat(59) },
    { question: `${'y'.repeat(58)}${emoji}tail`, title: `${'y'.repeat(58)}${emoji}` },
    { question: 'short one', title: 'short one' },
  ];
  const q = await quick();
  for (const c of cases) {
    await q.ask(c.question);
    await q.settled();
    await q.page.getByRole('button', { name: 'New question' }).click();
  }
  const chats = await brain.chats();
  assert.deepEqual(chats.map((c) => c.title), cases.map((c) => c.title));
  assert.deepEqual(chats.map((c) => c.messages[0].text), cases.map((c) => c.question));
});

test('the event reader takes the first "data: " line of each blank-line-ended event', async () => {
  await brain.control('reply', {
    events: [
      raw('data: {"type":"delta","text":"A"}\ndata: {"type":"delta","text":"-second data line-"}\n\n'),
      raw('data:{"type":"delta","text":"-no space-"}\n\n'),
      raw('event: message\nid: 3\n\n'),
      raw('id: 4\ndata: {"type":"delta","text":"B"}\n\n'),
      ev({ type: 'ping', text: '-unknown type-' }),
      raw('data: null\n\ndata: "text"\n\n'),
      // One event cut in three pieces, the blank line itself split.
      raw('data: {"type":"delta","te', 30),
      raw('xt":"C"}\n', 30),
      raw('\n', 30),
      raw('data: {"type":"delta","text":"D"}\n\ndata: {"type":"delta","text":"E\\nF"}\n\n', 30),
      raw('data: {"type":"delta","text":"-never ended-"}\n', 30),
    ],
  });
  const q = await quick();
  await q.ask('framing');
  await q.settled();
  assert.equal(await q.bodyText(), 'ABCDE\nF');
  assert.deepEqual(await q.alerts(), []);
});

test('characters split across network chunks arrive whole', async () => {
  const wire = Buffer.from('data: {"type":"delta","text":"caf\u00e9 \u{1F600}!"}\n\n', 'utf8');
  const e = wire.indexOf(0xc3); // the first byte of "é"
  const smile = wire.indexOf(0xf0); // the first byte of the emoji
  await brain.control('reply', {
    events: [
      bytes(wire.subarray(0, e + 1)),
      bytes(wire.subarray(e + 1, smile + 2), 60),
      bytes(wire.subarray(smile + 2), 60),
    ],
  });
  const q = await quick();
  await q.ask('split');
  await q.settled();
  assert.equal(await q.bodyText(), 'caf\u00e9 \u{1F600}!');
});

test('failures show one alert line in the answer area', async (t) => {
  const cases = [
    { name: 'no brain chosen', connection: null, text: NO_BRAIN, sent: 0 },
    { name: 'the bridge refuses', reject: 'settings unreadable', text: 'settings unreadable', sent: 0 },
    { name: 'refused access code', token: 'wrong', text: 'Wrong access code', sent: 1 },
    {
      name: 'chat creation fails with a non-JSON body',
      setup: () => brain.control('fail', { path: '/api/chats', status: 500, text: '<html>oops</html>' }),
      text: 'Error 500',
      sent: 1,
    },
    { name: 'message fails with no body', reply: { status: 502 }, text: 'Error 502', sent: 2 },
    {
      name: 'message fails with a detail',
      reply: { status: 503, body: { detail: 'The model is busy' } },
      text: 'The model is busy',
      sent: 2,
    },
    {
      name: 'a detail that is not a text',
      reply: { status: 422, body: { detail: [{ loc: ['body'], msg: 'bad' }] } },
      text: 'Error 422',
      sent: 2,
    },
    { name: 'an unreadable event', reply: { events: [raw('data: {nope\n\n')] }, text: /JSON|token|property/i, sent: 2 },
    { name: 'the brain unreachable', url: 'http://127.0.0.1:9', text: /\S/, sent: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await brain.reset();
      if (c.setup) await c.setup();
      if (c.reply) await brain.control('reply', c.reply);
      const connection =
        'connection' in c ? c.connection : { url: c.url ?? brain.api, token: c.token ?? TOKEN };
      const q = await quick({ connection, reject: c.reject });
      await q.ask('Will it work?');
      await q.settled();
      const alerts = await q.alerts();
      assert.equal(alerts.length, 1, `alerts: ${JSON.stringify(alerts)}`);
      if (c.text instanceof RegExp) assert.match(alerts[0], c.text);
      else assert.equal(alerts[0], c.text);
      const colour = await q.page.locator('#answer .alert').evaluate((n) => getComputedStyle(n).color);
      assert.equal(colour, 'rgb(182, 64, 44)');
      assert.equal((await brain.received()).length, c.sent);
      assert.deepEqual(q.errors, []);
    });
  }
});

test('a chat whose message failed is reused by the next question', async () => {
  await brain.control('reply', { status: 502 });
  const q = await quick();
  await q.ask('first');
  await q.settled();
  assert.deepEqual(await q.alerts(), ['Error 502']);
  await q.ask('second');
  await q.settled();
  const chats = await brain.chats();
  assert.equal(chats.length, 1);
  assert.deepEqual(chats[0].messages.map((m) => [m.text, m.status]), [['first', 502], ['second', 200]]);
  assert.equal(await q.bodyText(), 'You said: second');
  assert.deepEqual(await q.alerts(), []);
});

test('an error reported in "done" is shown after the answer unless it is "stopped"', async () => {
  const cases = [
    { message: { error: 'stopped' }, alerts: [] },
    { message: { error: 'The model is overloaded' }, alerts: ['The model is overloaded'] },
    { message: { error: null }, alerts: [] },
    { message: null, alerts: [] },
  ];
  const q = await quick();
  for (const c of cases) {
    await brain.control('reply', {
      events: [ev({ type: 'delta', text: 'partial' }), ev({ type: 'done', message: c.message })],
    });
    await q.ask(`done with ${JSON.stringify(c.message)}`);
    await q.settled();
    assert.deepEqual(await q.alerts(), c.alerts, JSON.stringify(c.message));
    if (c.alerts.length) {
      // At the end of the answer body, after its text.
      const last = await q.body.evaluate((n) => n.lastElementChild?.className === 'alert' && n.lastChild === n.lastElementChild);
      assert.ok(last);
    }
    assert.equal(await q.body.evaluate((n) => n.firstChild.textContent), 'partial');
  }
});

test('a second Enter while the first question is starting sends nothing', async () => {
  // A slow bridge widens the window in which a late busy mark would let a second chat through.
  const q = await quick({ getDelay: 300 });
  await q.ask('first question');
  await q.ask('second question');
  await q.settled();
  const chats = await brain.chats();
  assert.equal(chats.length, 1);
  assert.deepEqual(chats[0].messages.map((m) => m.text), ['first question']);
  assert.equal(await q.field.inputValue(), 'second question', 'the ignored question stays in the field');
  assert.equal((await q.calls()).filter((c) => c[0] === 'connection.get').length, 1);
});

test('Escape stops a streaming answer and keeps it; a second Escape hides the window', async () => {
  await brain.control('reply', { events: [ev({ type: 'delta', text: 'partial answer' })], hold: true });
  const q = await quick();
  await q.ask('long one');
  await q.page.waitForFunction(() => document.querySelector('#answer .body')?.textContent === 'partial answer');
  await q.page.keyboard.press('Escape');
  await q.settled();
  await waitFor('the brain to see the stream end', async () => (await brain.chats())[0].messages[0].stream === 'aborted');
  assert.equal(await q.bodyText(), 'partial answer');
  assert.deepEqual(await q.alerts(), []);
  assert.ok(await q.page.locator('#answer').isVisible());
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.hideQuick'), []);

  await q.page.keyboard.press('Escape');
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.hideQuick'), [['app.hideQuick']]);
  assert.deepEqual(q.errors, []);
});

test('Escape while the chat is being made hides the window and the question goes on', async () => {
  const q = await quick({ getDelay: 300 });
  await q.ask('keep going');
  await q.page.keyboard.press('Escape');
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.hideQuick'), [['app.hideQuick']]);
  await q.settled();
  assert.equal(await q.bodyText(), 'You said: keep going');
  assert.equal((await brain.chats()).length, 1);
});

test('"New question" returns to compact and starts a new chat, without stopping an answer in progress', async () => {
  await brain.control('reply', {
    events: [ev({ type: 'delta', text: 'first' }), ev({ type: 'delta', text: ' and more' }, 500), ev({ type: 'done', message: {} })],
  });
  const q = await quick();
  await q.ask('one');
  await q.page.waitForFunction(() => document.querySelector('#answer .body')?.textContent === 'first');
  await q.page.getByRole('button', { name: 'New question' }).click();

  assert.equal(await q.page.locator('#answer').isVisible(), false);
  assert.equal(await q.page.locator('footer').isVisible(), false);
  assert.equal(await q.field.getAttribute('placeholder'), 'Ask Qev anything');
  assert.ok(await q.field.evaluate((n) => document.activeElement === n));
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.resizeQuick').at(-1), ['app.resizeQuick', 92]);

  // Still busy with the first answer: this one is ignored.
  await q.ask('two');
  await q.settled();
  assert.equal(await q.body.textContent(), 'first and more', 'the hidden answer kept filling');
  assert.equal((await brain.chats()).length, 1);

  await q.ask('two');
  await q.settled();
  const chats = await brain.chats();
  assert.deepEqual(chats.map((c) => c.messages.map((m) => m.text)), [['one'], ['two']]);
  assert.ok(await q.page.locator('#answer').isVisible());
  assert.equal(await q.bodyText(), 'You said: two');
});

test('"Open in Orvel Agent" opens the chat by its id, which is sent path-encoded', async () => {
  const id = 'a/b?c#d é%2F';
  await brain.control('chat-ids', { ids: [id] });
  const q = await quick();
  await q.ask('odd id');
  await q.settled();
  const [chat] = await brain.chats();
  assert.equal(chat.id, id);
  assert.deepEqual(chat.messages.map((m) => m.text), ['odd id']);
  assert.equal(await q.bodyText(), 'You said: odd id');

  await q.page.getByRole('button', { name: 'Open in Orvel Agent' }).click();
  assert.deepEqual((await q.calls()).filter((c) => c[0] === 'app.openChat'), [['app.openChat', id]]);

  // With no chat (after "New question") the button does nothing.
  await q.page.getByRole('button', { name: 'New question' }).click();
  await q.page.locator('#open').dispatchEvent('click');
  assert.equal((await q.calls()).filter((c) => c[0] === 'app.openChat').length, 1);
});
