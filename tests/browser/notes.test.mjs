// The notes view against the brain double's vault: missing and daily notes, autosave,
// failed saves, new notes, wiki links, search and moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowserSuite, useTabPerTest, waitFor, sleep, NOW, TOKEN } from './helpers.mjs';

const { brain, chromium } = useBrowserSuite({ clock: NOW });
const app = useTabPerTest(chromium);

const page = () => app.page;
const main = () => app.page.getByRole('main');
const dialog = (name) => app.page.getByRole('dialog', { name });
const address = () => decodeURIComponent(new URL(app.page.url()).hash.slice(1));
const content = async (path) => {
  const puts = (await brain.received()).filter((r) => r.method === 'PUT' && r.path === '/api/notes/file').map((r) => JSON.parse(r.body));
  return puts.filter((p) => p.path === path).map((p) => p.content);
};

async function open(hash) {
  await page().goto(`${brain.origin}/#${hash}`);
}

async function edit() {
  await main().getByRole('button', { name: 'Edit', exact: true }).click();
  return main().getByRole('textbox', { name: 'Note text' });
}

test('a missing Home note is offered, and "Create it" makes it', async () => {
  await brain.control('notes', { notes: [] });
  await open('/notes');
  await main().getByText("This note doesn't exist yet.").waitFor();
  await main().getByText('Home.md', { exact: true }).waitFor();
  await main().getByRole('button', { name: 'Create it' }).click();
  const d = dialog('New note');
  assert.equal(await d.getByLabel('Folder').inputValue(), '');
  assert.equal(await d.getByLabel('Name').inputValue(), 'Home');
  await d.getByRole('button', { name: 'Create note' }).click();
  await main().getByRole('heading', { name: 'Home', exact: true }).waitFor();
  const posts = (await brain.received()).filter((r) => r.method === 'POST' && r.path === '/api/notes/file');
  assert.deepEqual(JSON.parse(posts[0].body), { path: 'Home.md', content: '# Home\n\n' });
  assert.deepEqual(app.errors, []);
});

test('today\'s note is created with its date and long-date heading, and the address names it', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'hi' }] });
  await open('/notes/today');
  await main().getByRole('heading', { name: 'Wednesday 10 June 2026' }).waitFor();
  await main().getByRole('list', { name: 'Properties' }).getByText('2026-06-10').waitFor();
  await waitFor('the address', async () => address() === '/notes/Daily/2026-06-10.md');
  const posts = (await brain.received()).filter((r) => r.method === 'POST' && r.path === '/api/notes/file');
  assert.deepEqual(JSON.parse(posts[0].body), {
    path: 'Daily/2026-06-10.md',
    content: '---\ndate: 2026-06-10\n---\n# Wednesday 10 June 2026\n\n',
  });
  // The tree opened the folder on its path and marks the note.
  await page().getByRole('tree', { name: 'Files' }).getByRole('link', { name: '2026-06-10' }).and(page().locator('[aria-current="page"]')).waitFor();
  assert.deepEqual(app.errors, []);
});

// On a phone the header still names the note: its name is shown whole, and search stays at hand.
test('on a phone the header names the note in full, and search is still there', async () => {
  await brain.control('notes', { notes: [{ path: 'Projects/Garden plan.md', content: '# Garden plan' }] });
  for (const width of [390, 360]) {
    await page().setViewportSize({ width, height: 800 });
    await open('/notes/Projects/Garden%20plan.md');
    await main().getByRole('heading', { name: 'Garden plan', exact: true }).waitFor();
    const name = main().locator('header h1').getByText('Garden plan', { exact: true });
    const shown = await name.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return el.scrollWidth <= el.clientWidth && r.left >= 0 && r.right <= document.documentElement.clientWidth && r.width > 0;
    });
    assert.ok(shown, `the name shown whole at ${width} px`);
    await main().getByRole('searchbox', { name: 'Search notes' }).waitFor();
  }
  assert.deepEqual(app.errors, []);
});

test('autosave: saved after a pause, on Ctrl+S, and when leaving for another note at once', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'one' }, { path: 'Two.md', content: 'two' }] });
  await open('/notes');
  await main().getByText('one', { exact: true }).waitFor();
  const box = await edit();
  const status = main().getByTestId('save-status');
  await status.getByText('Saved').waitFor();
  await box.fill('one more');
  await status.getByText('Edited').waitFor();
  await status.getByText('Saved').waitFor();
  assert.deepEqual(await content('Home.md'), ['one more']);

  // Ctrl+S saves at once, changed or not.
  await box.press('Control+s');
  await waitFor('a second save', async () => (await content('Home.md')).length === 2);

  // Typed, then another note opened well within the autosave's pause: the text still lands.
  await box.fill('typed then left');
  await sleep(100);
  await page().getByRole('tree', { name: 'Files' }).getByRole('link', { name: 'Two' }).click();
  await main().getByText('two', { exact: true }).waitFor();
  await waitFor('the flushed save', async () => (await content('Home.md')).at(-1) === 'typed then left');
  assert.equal(await main().getByRole('textbox', { name: 'Note text' }).count(), 0);
  assert.deepEqual(app.errors, []);
});

test('a failed save says "Not saved" and tries again on the next change', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'start' }] });
  await brain.control('fail', { path: '/api/notes/file', method: 'PUT', status: 500, body: { detail: 'Disk full' }, times: 1 });
  await open('/notes');
  const box = await edit();
  await box.fill('lost?');
  await main().getByTestId('save-status').getByText('Not saved').waitFor();
  await page().getByRole('alert').filter({ hasText: "Couldn't save the note: Disk full" }).waitFor();
  assert.equal(await box.inputValue(), 'lost?');
  await box.fill('lost? no');
  await main().getByTestId('save-status').getByText('Saved').waitFor();
  assert.deepEqual(await content('Home.md'), ['lost?', 'lost? no']);
  // Done leaves edit mode showing what was saved.
  await main().getByRole('button', { name: 'Done' }).click();
  await main().getByText('lost? no').waitFor();
});

test('"New note" starts on its Name field, as it marks it, not on the first field', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'x' }] });
  await open('/notes?new=1');
  const d = dialog('New note');
  await d.getByLabel('Name').waitFor();
  await waitFor('the focus in the dialog', () => d.evaluate((el) => el.contains(document.activeElement)));
  await page().keyboard.type('Typed');
  assert.equal(await d.getByLabel('Name').inputValue(), 'Typed');
  assert.equal(await d.getByLabel('Folder').inputValue(), '');
});

test('a new note lands in its folder; the same again is a duplicate', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'x' }] });
  await open('/notes?new=1');
  let d = dialog('New note');
  await d.getByLabel('Folder').fill('/Projects/');
  await d.getByLabel('Name').fill('Plan.MD');
  await d.getByRole('button', { name: 'Create note' }).click();
  await main().locator('article').getByRole('heading', { name: 'Plan', exact: true }).waitFor();
  assert.equal(address(), '/notes/Projects/Plan.md');

  await page().getByRole('button', { name: 'Note actions' }).click();
  await page().getByRole('menuitem', { name: 'New note' }).click();
  d = dialog('New note');
  assert.equal(await d.getByLabel('Folder').inputValue(), 'Projects');
  await d.getByLabel('Name').fill('Plan');
  await d.getByRole('button', { name: 'Create note' }).click();
  await d.getByText('A note with that name already exists there.').waitFor();
  await d.getByLabel('Name').fill(' ');
  await d.getByRole('button', { name: 'Create note' }).click();
  await d.getByText('Give the note a name.').waitFor();
  assert.deepEqual(app.errors, []);
});

test('wiki links open their note or offer a new one; search and move', async () => {
  await brain.control('notes', {
    notes: [
      { path: 'Home.md', content: '---\ntags: [garden]\n---\nSee [[Garden plan]] and [[Nowhere]].' },
      { path: 'Projects/Garden plan.md', content: 'Tomatoes in May' },
    ],
  });
  await open('/notes');
  await main().getByRole('list', { name: 'Properties' }).getByText('tags garden').waitFor();
  await main().getByRole('link', { name: 'Garden plan' }).click();
  await main().getByText('Tomatoes in May').waitFor();
  assert.equal(address(), '/notes/Projects/Garden plan.md');
  await page().getByRole('region', { name: 'Linked here' }).getByRole('link', { name: /Home/ }).waitFor();

  await page().goBack();
  await main().getByRole('link', { name: 'Nowhere' }).click();
  assert.equal(await dialog('New note').getByLabel('Name').inputValue(), 'Nowhere');
  await dialog('New note').getByRole('button', { name: 'Cancel' }).click();

  // Enter before any answer does nothing; with hits it opens the first.
  const search = page().getByRole('searchbox', { name: 'Search notes' });
  await search.fill('tomat');
  await search.press('Enter');
  assert.equal(address(), '/notes');
  await page().getByRole('option', { name: /Garden plan/ }).waitFor();
  await search.press('Enter');
  await main().getByText('Tomatoes in May').waitFor();
  assert.equal(await search.inputValue(), '');

  // Moved: the links to it now use the new name.
  await page().getByRole('button', { name: 'Note actions' }).click();
  await page().getByRole('menuitem', { name: 'Rename or move' }).click();
  await dialog('Rename or move').getByLabel('New path').fill('Work/Roadmap');
  await dialog('Rename or move').getByRole('button', { name: 'Move' }).click();
  await page().getByRole('status').filter({ hasText: 'Moved. Links to it were updated.' }).waitFor();
  await waitFor('the new address', async () => address() === '/notes/Work/Roadmap.md');
  await page().getByRole('region', { name: 'Linked here' }).getByRole('link', { name: /Home/ }).click();
  await main().locator('article').getByRole('link', { name: 'Roadmap' }).waitFor();
  assert.deepEqual(app.errors, []);
});

// The PUTs of notes so far, as [path, content], and whether the brain has answered them all.
const puts = async () => (await brain.received()).filter((r) => r.method === 'PUT' && r.path === '/api/notes/file');
const putsSeen = (n) => waitFor(`${n} note saves`, async () => (await puts()).length === n);
const settled = () => waitFor('the saves answered', async () => (await puts()).every((r) => r.answered));
const two = () => page().getByRole('tree', { name: 'Files' }).getByRole('link', { name: 'Two' });
const editButton = () => main().getByRole('button', { name: 'Edit', exact: true });

test('Edit is offered only over the note shown and loaded, and saves go to the note it opened on', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'home text' }, { path: 'Two.md', content: 'two text' }] });
  await open('/notes');
  await main().getByText('home text').waitFor();

  // Two's load fails once: no Edit over the error, nor over Home's text kept in memory.
  await brain.control('fail', { path: '/api/notes/file', method: 'GET', status: 500, body: { detail: 'Vault busy' }, times: 1 });
  await two().click();
  await main().getByText("Couldn't load this note").waitFor();
  assert.equal(await editButton().count(), 0);
  await main().getByRole('button', { name: 'Try again' }).click();
  await main().getByText('two text').waitFor();
  let box = await edit();
  assert.equal(await box.inputValue(), 'two text');
  await box.fill('two edited');
  await main().getByRole('button', { name: 'Done' }).click();
  await main().getByText('two edited').waitFor();

  // A slow load: nothing to edit until it lands.
  await brain.control('delay', { path: '/api/notes/file', method: 'GET', hold: true, times: 1 });
  await page().getByRole('tree', { name: 'Files' }).getByRole('link', { name: 'Home' }).click();
  await waitFor('the held load', async () => (await brain.received()).some((r) => r.method === 'GET' && r.path.includes('Home.md') && !r.answered));
  await main().getByRole('status', { name: 'Loading note' }).waitFor();
  assert.equal(await editButton().count(), 0);
  await brain.control('release', {});
  box = await edit();
  assert.equal(await box.inputValue(), 'home text');
  await main().getByRole('button', { name: 'Done' }).click();

  await settled();
  assert.deepEqual((await puts()).map((r) => JSON.parse(r.body)), [{ path: 'Two.md', content: 'two edited' }]);
  assert.deepEqual(app.errors, []);
});

test('a slow save: Edit again shows the text on its way, and a change undone meanwhile is saved too', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'abc' }, { path: 'Two.md', content: 'two' }] });
  await open('/notes');
  await main().getByText('abc', { exact: true }).waitFor();

  // Done, then Edit before the save lands: the editor has the new text, and Done keeps it.
  await brain.control('delay', { path: '/api/notes/file', method: 'PUT', hold: true });
  let box = await edit();
  await box.fill('abcx');
  await main().getByRole('button', { name: 'Done' }).click();
  await putsSeen(1);
  await main().getByText('abcx', { exact: true }).waitFor();
  box = await edit();
  assert.equal(await box.inputValue(), 'abcx');
  await main().getByTestId('save-status').getByText('Saving').waitFor();
  await main().getByRole('button', { name: 'Done' }).click();
  await brain.control('release', {});
  await settled();
  assert.deepEqual(await content('Home.md'), ['abcx']);
  box = await edit();
  assert.equal(await box.inputValue(), 'abcx');

  // The autosave goes out, the change is undone while it runs: that text goes out after it.
  await box.fill('abcxy');
  await putsSeen(2);
  await box.fill('abcx');
  await main().getByTestId('save-status').getByText('Edited').waitFor();
  await brain.control('release', {});
  await putsSeen(3);
  await brain.control('release', {});
  await main().getByTestId('save-status').getByText('Saved').waitFor();
  await settled();
  assert.deepEqual(await content('Home.md'), ['abcx', 'abcxy', 'abcx']);
  assert.deepEqual(app.errors, []);
});

test('a failed save keeps the text: Done comes back to it, and leaving sends it again', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'start' }, { path: 'Two.md', content: 'two' }] });
  await open('/notes');
  await main().getByText('start', { exact: true }).waitFor();
  const status = main().getByTestId('save-status');

  await brain.control('fail', { path: '/api/notes/file', method: 'PUT', status: 500, body: { detail: 'Disk full' }, times: 1 });
  let box = await edit();
  await box.fill('typed');
  await main().getByRole('button', { name: 'Done' }).click();
  await status.getByText('Not saved').waitFor();
  assert.equal(await box.inputValue(), 'typed');
  await main().getByRole('button', { name: 'Done' }).click();
  await main().getByText('typed', { exact: true }).waitFor();
  await settled();
  assert.deepEqual(await content('Home.md'), ['typed', 'typed']);

  // A failed autosave, then another note: the text goes out to its own note.
  await brain.control('fail', { path: '/api/notes/file', method: 'PUT', status: 500, body: { detail: 'Disk full' }, times: 1 });
  box = await edit();
  await box.fill('typed again');
  await status.getByText('Not saved').waitFor();
  await two().click();
  await main().getByText('two', { exact: true }).waitFor();
  await putsSeen(4);
  await settled();
  assert.deepEqual((await puts()).map((r) => JSON.parse(r.body).path), ['Home.md', 'Home.md', 'Home.md', 'Home.md']);
  assert.deepEqual(await content('Home.md'), ['typed', 'typed', 'typed again', 'typed again']);
  assert.deepEqual(app.errors, []);
});

// The note as the brain holds it: its text, or null when there is none.
async function vaultText(path) {
  const res = await fetch(`${brain.api}/api/notes/file?path=${encodeURIComponent(path)}`, { headers: { Authorization: `Bearer ${TOKEN}` } });
  return res.status === 404 ? null : (await res.json()).content;
}
const everyAnswered = () => waitFor('every request answered', async () => (await brain.received()).every((r) => r.answered));

async function noteAction(name) {
  await page().getByRole('button', { name: 'Note actions' }).click();
  await page().getByRole('menuitem', { name }).click();
}

// Typed into Two.md, its save failed or still running, then deleted or moved: the brain ends
// as the user left it, and no save reaches a note after its delete or move.
const SETTLE = [
  { name: 'a failed save, then delete', save: 'fail', then: 'delete', want: { 'Two.md': null } },
  { name: 'a slow save, then delete', save: 'slow', then: 'delete', want: { 'Two.md': null } },
  { name: 'a slow save, then a move', save: 'slow', then: 'move', want: { 'Two.md': null, 'Renamed.md': 'edited' } },
  { name: 'a failed save, then a move', save: 'fail', then: 'move', want: { 'Two.md': null, 'Renamed.md': 'edited' } },
];
for (const c of SETTLE) {
  test(`a note's pending save is settled first: ${c.name}`, async () => {
    await brain.control('notes', { notes: [{ path: 'Home.md', content: 'home' }, { path: 'Two.md', content: 'two' }] });
    if (c.save === 'fail') await brain.control('fail', { path: '/api/notes/file', method: 'PUT', status: 500, body: { detail: 'Disk full' }, times: 1 });
    else await brain.control('delay', { path: '/api/notes/file', method: 'PUT', ms: 2500, times: 1 });
    await open('/notes/Two.md');
    await main().getByText('two', { exact: true }).waitFor();
    const box = await edit();
    await box.fill('edited');
    if (c.save === 'fail') await main().getByTestId('save-status').getByText('Not saved').waitFor();
    else await putsSeen(1);
    if (c.then === 'delete') {
      await noteAction('Delete');
      await dialog('Delete “Two”?').getByRole('button', { name: 'Delete note' }).click();
      await waitFor('back at the notes', async () => address() === '/notes');
    } else {
      await noteAction('Rename or move');
      await dialog('Rename or move').getByLabel('New path').fill('Renamed');
      await dialog('Rename or move').getByRole('button', { name: 'Move' }).click();
      await waitFor('the new address', async () => address() === '/notes/Renamed.md');
    }
    await everyAnswered();
    for (const [path, text] of Object.entries(c.want)) assert.equal(await vaultText(path), text, path);
    // Nothing is written to the old path once it is gone.
    const log = (await brain.received()).filter((r) => /notes\/(file|move)/.test(r.path) && r.method !== 'GET');
    const gone = log.findIndex((r) => r.method === 'DELETE' || r.path === '/api/notes/move');
    assert.ok(!log.slice(gone + 1).some((r) => r.method === 'PUT' && JSON.parse(r.body).path === 'Two.md'), JSON.stringify(log.map((r) => [r.method, r.path, r.body])));
    assert.deepEqual(app.errors, []);
  });
}

test('a save that never gets an answer fails after the time limit; Ctrl+S then sends again', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'start' }] });
  await brain.control('delay', { path: '/api/notes/file', method: 'PUT', hold: true, times: 1 });
  await open('/notes');
  await main().getByText('start', { exact: true }).waitFor();
  const box = await edit();
  const status = main().getByTestId('save-status');
  await box.fill('kept');
  await putsSeen(1);
  await status.getByText('Saving').waitFor();
  await page().clock.fastForward(31000);
  await status.getByText('Not saved').waitFor();
  await page().getByRole('alert').filter({ hasText: "Couldn't save the note: Can't reach the brain" }).waitFor();
  await box.press('Control+s');
  await putsSeen(2);
  await status.getByText('Saved').waitFor();
  assert.equal(await vaultText('Home.md'), 'kept');
  await brain.control('release', {});
  assert.deepEqual(app.errors, []);
});

test('"New note" cancelled while the brain makes it: the page stays where the user went', async () => {
  await brain.control('notes', { notes: [{ path: 'Home.md', content: 'home' }, { path: 'Two.md', content: 'two' }] });
  await open('/notes?new=1');
  const d = dialog('New note');
  await d.getByLabel('Name').fill('Plan');
  await brain.control('delay', { path: '/api/notes/file', method: 'POST', hold: true, times: 1 });
  await d.getByRole('button', { name: 'Create note' }).click();
  await waitFor('the create sent', async () => (await brain.received()).some((r) => r.method === 'POST' && r.path === '/api/notes/file'));
  await d.getByRole('button', { name: 'Cancel' }).click();
  await two().click();
  await main().getByText('two', { exact: true }).waitFor();
  await brain.control('release', {});
  await everyAnswered();
  await sleep(300);
  assert.equal(address(), '/notes/Two.md');
  assert.deepEqual(app.errors, []);
});
