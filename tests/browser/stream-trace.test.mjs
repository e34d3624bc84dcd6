// How smooth a long answer streams: 20,000 characters of Markdown in 2,000 deltas, with a
// Chromium trace of the page's main thread. The figure is reported, not asserted (times
// belong to benchmarks); the test checks that the answer arrives whole and once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, NOW } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });

// Markdown much like a long answer: headings, paragraphs with emphasis and code, lists.
function longAnswer(length) {
  const blocks = [];
  for (let i = 1; blocks.join('\n\n').length < length; i += 1) {
    blocks.push(`## Part ${i}`);
    blocks.push(`This is **paragraph ${i}**, with \`inline code\`, a [link](https://example.com/${i}) and some _emphasis_ to parse. It runs on for a while, as answers do.`);
    blocks.push(`- first point of ${i}\n- second point, **bold**\n- third point with \`x = ${i}\``);
  }
  return blocks.join('\n\n').slice(0, length);
}

// The longest task of the renderer's main thread, and how many took over 50 ms.
function mainThreadTasks(trace) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? [];
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && mains.has(`${e.pid}:${e.tid}`)).map((e) => e.dur / 1000);
  return { count: tasks.length, longest: Math.max(0, ...tasks), over50: tasks.filter((d) => d > 50).length, over100: tasks.filter((d) => d > 100).length };
}

test('a 20,000-character answer in 2,000 deltas streams in whole', async (t) => {
  const text = longAnswer(20000);
  const deltas = Array.from({ length: 2000 }, (_, i) => ({ data: { type: 'delta', text: text.slice(i * 10, i * 10 + 10) }, delay: 2 }));
  await brain.control('seed', { chats: [{ id: 'long', title: 'Long', updated: NOW - 60, messages: [{ role: 'user', text: 'Earlier' }, { role: 'assistant', text: longAnswer(6000) }] }] });
  await brain.control('reply', { events: [...deltas, { data: { type: 'done', message: { role: 'assistant', parts: [{ type: 'text', text }], seconds: 5, model: 'claude-sonnet-4-5' } } }] });

  const { context, page, errors } = await appContext(chromium.browser);
  try {
    await page.goto(`${brain.origin}/#/chat/long`);
    const main = page.getByRole('main');
    await main.getByRole('heading', { name: 'Part 1' }).first().waitFor();
    const box = main.getByRole('textbox', { name: 'Message' });
    await box.fill('Tell me everything');
    await chromium.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    const started = Date.now();
    await box.press('Enter');
    await main.getByTestId('message-footer').nth(1).waitFor({ timeout: 60000 });
    const seconds = (Date.now() - started) / 1000;
    const tasks = mainThreadTasks(await chromium.browser.stopTracing());
    const figure = `streamed ${text.length} characters in ${seconds.toFixed(1)} s; main-thread tasks: ${tasks.count}, longest ${tasks.longest.toFixed(1)} ms, over 50 ms: ${tasks.over50}, over 100 ms: ${tasks.over100}`;
    t.diagnostic(figure);
    process.stdout.write(`# ${figure}\n`);

    assert.equal(await main.getByTestId('assistant-message').count(), 2);
    // The view followed the answer down.
    const gap = await main.getByTestId('chat-view').evaluate((n) => {
      const s = n.parentElement.parentElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight;
    });
    assert.ok(gap <= 80, `${gap} px from the bottom`);
    const last = main.getByTestId('assistant-message').nth(1);
    assert.equal(await last.getByRole('heading', { level: 2 }).count(), (text.match(/^## /gm) ?? []).length);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
