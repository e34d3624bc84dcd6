// Start-up and the gates: the browser's access code, an unreachable brain, a refused code
// while running, and the desktop's brain list through the bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, appContext, waitFor, NOW, TOKEN } from './helpers.mjs';
import { desktopPage, desktopCalls, desktopProfiles, scriptDesktop } from './desktop-stub.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });

const BAD_CODE = "That access code didn't work.";

test('browser sign-in: a wrong code stays at the gate, the right one opens Home', async () => {
  const { context, page, errors } = await appContext(chromium.browser, { token: '' });
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByRole('heading', { name: 'Welcome back to Qev.' }).waitFor();
    const code = page.getByLabel('Access code', { exact: true });
    await code.fill('wrong-code');
    await page.getByRole('button', { name: 'Show access code' }).click();
    assert.equal(await code.getAttribute('type'), 'text');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText(BAD_CODE).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qev.token')), 'wrong-code');

    await code.fill(`  ${TOKEN} `);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qev.token')), TOKEN);

    // The code never reaches the screen or the address.
    assert.ok(!(await page.locator('body').innerText()).includes(TOKEN));
    assert.ok(!page.url().includes(TOKEN));

    // Signing out forgets the code and shows the gate without an error.
    await page.getByRole('button', { name: 'Brain menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Welcome back to Qev.' }).waitFor();
    assert.equal(await page.getByText(BAD_CODE).count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('qev.token')), null);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a brain down at start shows the unreachable screen; "Try again" starts up', async () => {
  await brain.control('fail', { path: '/api/status', status: 503, times: 1 });
  const { context, page, errors } = await appContext(chromium.browser);
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByRole('heading', { name: 'Qev is out of reach.' }).waitFor();
    await page.getByText("The brain didn't answer in time").waitFor();
    // A browser has no other brain to go to.
    assert.equal(await page.getByRole('button', { name: 'Use another brain' }).count(), 0);
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a refused code while running returns to the gate: a 401 answer, or the stream closed with 4401', async (t) => {
  const { context, page } = await appContext(chromium.browser);
  try {
    await t.test('401', async () => {
      await page.goto(`${brain.origin}/`);
      await page.getByText('Connected').waitFor();
      await brain.control('token', { token: 'rotated' });
      // The chat event makes the lists reload, and the brain refuses the old code.
      await brain.control('seed', { chats: [{ id: 'c1', title: 'Hello' }] });
      await page.getByText(BAD_CODE).waitFor();
      await page.getByRole('heading', { name: 'Welcome back to Qev.' }).waitFor();
    });

    await t.test('4401', async () => {
      await brain.reset();
      await page.goto(`${brain.origin}/`);
      await page.getByText('Connected').waitFor();
      const before = (await brain.control('events/connections')).attempts.length;
      await brain.control('events/close', { code: 4401, reason: 'stale token' });
      await page.getByText(BAD_CODE).waitFor();
      // No reconnect after an unauthorised close.
      await page.waitForTimeout(1500);
      assert.equal((await brain.control('events/connections')).attempts.length, before);
    });
  } finally {
    await context.close();
  }
});

test('a 401 for the old code, answered after signing in with a new one, keeps the app open', async () => {
  const { context, page, errors } = await appContext(chromium.browser);
  try {
    // The first request for the system record, sent with the old code, is held.
    let held;
    const system = new Promise((resolve) => {
      page.route('**/api/system', (route) => {
        if (held) return route.continue();
        held = route;
        resolve();
        return undefined;
      });
    });
    await page.goto(`${brain.origin}/`);
    await page.getByText('Connected').waitFor();
    await system;
    await brain.control('token', { token: 'rotated' });
    await brain.control('seed', { chats: [{ id: 'c1', title: 'Hello' }] });
    await page.getByText(BAD_CODE).waitFor();
    await page.getByLabel('Access code', { exact: true }).fill('rotated');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Connected').waitFor();

    const refused = page.waitForResponse((r) => r.url().endsWith('/api/system') && r.status() === 401);
    await held.continue();
    await refused;
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole('button', { name: 'Sign in' }).count(), 0);
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('desktop gate without brains: the form at once; a failed test shows its error; Connect saves and switches', async () => {
  const { context, page, errors } = await desktopPage(chromium.browser, { profiles: [] });
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByRole('heading', { name: 'Where does Qev live?' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 0);

    await page.getByLabel('Name').fill('Studio');
    await page.getByLabel('Address').fill(`${brain.api}/`);
    await page.getByLabel('Access code').fill('nope');
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByText('Wrong access code').waitFor();
    assert.deepEqual(await desktopProfiles(page), []);

    // The switch fails once: the retry updates the brain saved by the first try.
    await scriptDesktop(page, 'connection.use', { reject: 'No such brain' });
    await page.getByLabel('Access code').fill(TOKEN);
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByText('No such brain').waitFor();
    await scriptDesktop(page, 'connection.use', null);
    await page.getByRole('button', { name: 'Connect' }).click();

    // The bridge reloads the page on the new brain.
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    const profiles = await desktopProfiles(page);
    assert.equal(profiles.length, 1);
    assert.deepEqual({ ...profiles[0], id: undefined }, { id: undefined, name: 'Studio', url: brain.api, token: TOKEN });
    const saves = (await desktopCalls(page)).filter(([name]) => name === 'connection.save').map(([, p]) => p);
    assert.deepEqual(saves.map((p) => p.id), [undefined, profiles[0].id]);
    // On Linux: Ctrl-style hints and no room kept for window buttons.
    await page.getByRole('button', { name: 'Brain menu' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).getByText('Ctrl+,').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.sidebar-head').evaluate((el) => getComputedStyle(el).paddingLeft), '14px');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('desktop gate with brains: the list, "Add a brain" with Back, and switching by a click', async () => {
  const other = { id: 'b2', name: 'Hosted', url: 'http://127.0.0.1:9', token: 'x' };
  const { context, page, errors } = await desktopPage(chromium.browser, { profiles: [other, { id: 'b1', name: 'Home', url: brain.api, token: TOKEN }] });
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByText('Your brains').waitFor();
    await page.getByRole('button', { name: 'Add a brain' }).click();
    await page.getByRole('button', { name: 'Connect' }).waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: /Home/ }).click();
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    const uses = (await desktopCalls(page)).filter(([name]) => name === 'connection.use');
    assert.deepEqual(uses, [['connection.use', 'b1']]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('desktop: an unreachable brain offers another; a refused code edits that brain', async () => {
  const { context, page } = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: 'old' }],
    active: 'b1',
  });
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByText(BAD_CODE).waitFor();
    assert.equal(await page.getByLabel('Name').inputValue(), 'Home');
    assert.equal(await page.getByLabel('Address').inputValue(), brain.api);
    assert.equal(await page.getByLabel('Access code').inputValue(), '');
    await page.getByLabel('Access code').fill(TOKEN);
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    const saves = (await desktopCalls(page)).filter(([name]) => name === 'connection.save');
    assert.equal(saves.at(-1)[1].id, 'b1');
    assert.equal((await desktopProfiles(page)).length, 1);

    await brain.control('fail', { path: '/api/status', status: 502 });
    await page.reload();
    await page.getByRole('heading', { name: 'Qev is out of reach.' }).waitFor();
    await page.getByRole('button', { name: 'Use another brain' }).click();
    await page.getByText('Your brains').waitFor();
  } finally {
    await context.close();
  }
});

test('desktop: after a refused code, "Add a brain" starts empty and adds one, testing it once however often Connect is pressed', async () => {
  const { context, page, errors } = await desktopPage(chromium.browser, {
    profiles: [{ id: 'b1', name: 'Home', url: brain.api, token: 'old' }, { id: 'b2', name: 'Hosted', url: 'http://127.0.0.1:9', token: 'x' }],
    active: 'b1',
  });
  try {
    await page.goto(`${brain.origin}/`);
    await page.getByText(BAD_CODE).waitFor();
    assert.equal(await page.getByLabel('Name').inputValue(), 'Home');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: 'Add a brain' }).click();
    for (const field of ['Name', 'Address', 'Access code']) assert.equal(await page.getByLabel(field).inputValue(), '', field);
    await page.getByLabel('Name').fill('Office');
    await page.getByLabel('Address').fill(brain.api);
    await page.getByLabel('Access code').fill(TOKEN);

    const probes = async () => (await brain.received()).filter((r) => r.path === '/api/status' && r.headers.authorization === `Bearer ${TOKEN}`);
    await brain.control('delay', { path: '/api/status', hold: true, times: 1 });
    await page.getByLabel('Access code').press('Enter');
    await waitFor('the probe', async () => (await probes()).length === 1);
    await page.getByLabel('Access code').press('Enter');
    await page.getByRole('button', { name: 'Connect' }).click({ timeout: 1000 }).catch(() => {});
    await brain.control('release', {});
    await page.getByRole('heading', { name: 'Good afternoon, Ana.' }).waitFor();
    const tests = (await desktopCalls(page)).filter(([name]) => name === 'connection.test');
    assert.equal(tests.length, 1);
    const profiles = await desktopProfiles(page);
    assert.deepEqual(profiles.map((p) => p.name), ['Home', 'Hosted', 'Office']);
    assert.equal(profiles[0].token, 'old');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
