// What the desktop pages may load, and the static notice for a build without a front end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, openTab, TOKEN } from './helpers.mjs';

let tab;
const { brain } = useBrowserSuite({
  setUp: async ({ chromium }) => {
    tab = await openTab(chromium.browser);
  },
});

// Tries a fetch and an image from the brain; reports what the page's policy blocked.
const tryLoads = (page, api) =>
  page.evaluate(async (api) => {
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.effectiveDirective));
    const fetched = await fetch(`${api}/api/status`, { headers: { Authorization: 'Bearer x' } }).then(
      (r) => r.status,
      () => 'refused',
    );
    const image = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = `${api}/favicon.svg`;
    });
    await new Promise((r) => setTimeout(r, 50));
    return { fetched, image, blocked: [...new Set(blocked)].sort() };
  }, api);

test('the quick-ask page may reach the brain and load nothing else; the overlay reaches nothing', async () => {
  await tab.open(`${brain.origin}/__desktop/quick.html`, { connection: { url: brain.api, token: TOKEN } });
  assert.deepEqual(await tryLoads(tab.page, brain.api), { fetched: 401, image: 'refused', blocked: ['img-src'] });

  await tab.open(`${brain.origin}/__desktop/overlay.html?kind=agent`);
  assert.deepEqual(await tryLoads(tab.page, brain.api), {
    fetched: 'refused',
    image: 'refused',
    blocked: ['connect-src', 'img-src'],
  });
});

test('the missing-interface notice is a static page', async () => {
  await tab.open(`${brain.origin}/__desktop/missing.html`);
  const got = await tab.page.evaluate(() => ({
    title: document.title,
    heading: document.querySelector('h1').textContent,
    first: document.querySelector('p').textContent,
    scripts: document.scripts.length,
    policies: document.querySelectorAll('meta[http-equiv="Content-Security-Policy" i]').length,
    colours: [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color],
  }));
  assert.deepEqual(got, {
    title: 'Orvel Agent',
    heading: 'Orvel Agent',
    first: "The app's interface isn't built into this copy yet.",
    scripts: 0,
    policies: 0,
    colours: ['rgb(246, 241, 232)', 'rgb(31, 27, 23)'],
  });
  const text = await tab.page.locator('body').innerText();
  assert.ok(text.indexOf('npm run build') < text.indexOf('make'), 'the web build comes before the app build');
});
