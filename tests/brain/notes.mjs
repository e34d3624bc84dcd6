// The note vault: a folder tree of Markdown notes held in memory. GET /api/notes (the tree
// and today's note), the notes' own CRUD, search, resolving a wiki-link name, and moves
// that rewrite the links to the moved note. /__control/notes replaces the vault.
import { send, parseJson, isObject } from './core.mjs';

const ROOT = '/home/qev/vault';
const WIKI = /\[\[([^\]|\n]+?)(\|[^\]\n]*?)?\]\]/g;

const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
const isNotePath = (p) => typeof p === 'string' && /\.md$/i.test(p) && !p.startsWith('/') && !p.split('/').some((s) => s === '' || s === '.' || s === '..');
const linksOf = (content) => [...new Set([...content.matchAll(WIKI)].map((m) => m[1].trim()).filter(Boolean))];
const two = (n) => String(n).padStart(2, '0');

function snippet(content, at = 0) {
  const text = content.replace(/^---[\s\S]*?\n---\n?/, '').replace(/\s+/g, ' ').trim();
  return text.slice(Math.max(0, at - 30), Math.max(0, at - 30) + 120);
}

// The note a wiki-link name refers to: its path, or the note named so (any case).
function resolve(vault, name) {
  const n = name.trim();
  if (!n) return null;
  for (const p of [n, `${n}.md`]) if (vault.has(p)) return p;
  const lower = n.toLowerCase().replace(/\.md$/, '');
  return [...vault.keys()].find((p) => nameOf(p).toLowerCase() === lower) ?? null;
}

function tree(vault) {
  const folders = new Set();
  for (const p of vault.keys()) {
    const parts = p.split('/').slice(0, -1);
    parts.forEach((_, i) => folders.add(parts.slice(0, i + 1).join('/')));
  }
  return [
    ...[...folders].map((path) => ({ path, name: path.slice(path.lastIndexOf('/') + 1), kind: 'folder' })),
    ...[...vault.keys()].map((path) => ({ path, name: nameOf(path), kind: 'note' })),
  ];
}

export function installNotes(brain) {
  // vault: path → {content, modified}; today: the daily note's path, else from the clock.
  brain.addState(() => ({ vault: new Map(), today: null }));

  const todayPath = (state) => {
    if (state.today) return state.today;
    const d = new Date(brain.now() * 1000);
    return `Daily/${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}.md`;
  };
  const query = (req, key) => new URL(req.url, 'http://brain').searchParams.get(key) ?? '';
  const noBody = (res) => {
    res.writeHead(204);
    res.end();
  };
  const route = (method, pattern, fn) => brain.route(method, pattern, brain.guard(fn));

  route('GET', /^\/api\/notes$/, (req, res, match, raw, state) =>
    send(res, 200, { tree: tree(state.vault), today: todayPath(state), root: ROOT }),
  );

  route('GET', /^\/api\/notes\/file$/, (req, res, match, raw, state) => {
    const path = query(req, 'path');
    const note = state.vault.get(path);
    if (!note) return send(res, 404, { detail: 'Note not found' });
    const name = nameOf(path);
    const backlinks = [...state.vault]
      .filter(([p, n]) => p !== path && linksOf(n.content).some((l) => resolve(state.vault, l) === path))
      .map(([p, n]) => ({ path: p, name: nameOf(p), snippet: snippet(n.content, n.content.indexOf('[[')) }));
    send(res, 200, { path, name, content: note.content, links: linksOf(note.content), backlinks, modified: note.modified });
  });

  // POST creates (409 when it exists), PUT writes (creating it when missing).
  const write = (create) => (req, res, match, raw, state) => {
    const body = parseJson(raw);
    if (!isObject(body) || !isNotePath(body.path) || typeof body.content !== 'string') {
      return send(res, 400, { detail: 'path (a .md path in the vault) and content are required' });
    }
    if (create && state.vault.has(body.path)) return send(res, 409, { detail: 'Note already exists' });
    state.vault.set(body.path, { content: body.content, modified: Math.floor(brain.now()) });
    noBody(res);
  };
  route('POST', /^\/api\/notes\/file$/, write(true));
  route('PUT', /^\/api\/notes\/file$/, write(false));

  route('DELETE', /^\/api\/notes\/file$/, (req, res, match, raw, state) => {
    if (!state.vault.delete(query(req, 'path'))) return send(res, 404, { detail: 'Note not found' });
    noBody(res);
  });

  route('POST', /^\/api\/notes\/move$/, (req, res, match, raw, state) => {
    const body = parseJson(raw);
    if (!isObject(body) || typeof body.from !== 'string' || !isNotePath(body.to)) {
      return send(res, 400, { detail: 'from and to (a .md path) are required' });
    }
    const note = state.vault.get(body.from);
    if (!note) return send(res, 404, { detail: 'Note not found' });
    if (state.vault.has(body.to)) return send(res, 409, { detail: 'A note already exists at that path' });
    const oldName = nameOf(body.from);
    const newName = nameOf(body.to);
    state.vault.delete(body.from);
    state.vault.set(body.to, note);
    // Links by the old name now name the new one; their labels stay.
    for (const n of state.vault.values()) {
      n.content = n.content.replace(WIKI, (all, target, label = '') =>
        target.trim().toLowerCase() === oldName.toLowerCase() || target.trim() === body.from ? `[[${newName}${label}]]` : all,
      );
    }
    noBody(res);
  });

  route('GET', /^\/api\/notes\/search$/, (req, res, match, raw, state) => {
    const q = query(req, 'q').toLowerCase();
    if (!q) return send(res, 200, []);
    const hits = [];
    for (const [path, n] of state.vault) {
      const at = n.content.toLowerCase().indexOf(q);
      if (!`${nameOf(path)} ${path}`.toLowerCase().includes(q) && at < 0) continue;
      hits.push({ path, name: nameOf(path), snippet: n.snippet ?? snippet(n.content, Math.max(at, 0)) });
    }
    send(res, 200, hits);
  });

  route('GET', /^\/api\/notes\/resolve$/, (req, res, match, raw, state) => {
    const path = resolve(state.vault, query(req, 'name'));
    send(res, 200, path ? { path } : {});
  });

  // {notes: [{path, name?, snippet?, content?, modified?}], today?}: the vault from now on.
  brain.control('/__control/notes', (req, res, body, state) => {
    const ok = (n) => isNotePath(n?.path) && (n.content === undefined || typeof n.content === 'string');
    if (!Array.isArray(body.notes) || !body.notes.every(ok)) {
      return send(res, 400, { detail: 'notes are {path (a .md path), name?, snippet?, content?}' });
    }
    state.vault = new Map(
      body.notes.map((n) => [
        n.path,
        {
          content: n.content ?? `# ${n.name ?? nameOf(n.path)}\n`,
          modified: typeof n.modified === 'number' ? n.modified : undefined,
          ...(typeof n.snippet === 'string' ? { snippet: n.snippet } : {}),
        },
      ]),
    );
    state.today = typeof body.today === 'string' ? body.today : null;
    send(res, 200, { ok: true });
  });
}
