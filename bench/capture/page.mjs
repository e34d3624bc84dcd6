// Writes the benchmark capture's page: a Markdown file as an article, with a menu bar, a
// table of contents and a side panel, in the system's own fonts. Usage: node page.mjs FILE.md
import { readFileSync } from 'node:fs';

const md = readFileSync(process.argv[2], 'utf8');
const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const inline = (s) => esc(s).replace(/`([^`]+)`/g, '<code>$1</code>').replace(/\*\*([^*]+)\*\*/g, '<b>$1</b>');

const body = [];
const toc = [];
for (const block of md.split(/\n\s*\n/)) {
  const text = block.trim();
  if (!text) continue;
  const heading = /^(#+)\s+(.*)$/.exec(text);
  if (heading) {
    const level = Math.min(heading[1].length + 1, 4);
    body.push(`<h${level}>${inline(heading[2])}</h${level}>`);
    toc.push(`<li class="l${level}">${inline(heading[2])}</li>`);
  } else if (text.startsWith('```')) {
    body.push(`<pre>${esc(text.replace(/^```\w*\n?|```$/g, ''))}</pre>`);
  } else if (text.startsWith('|')) {
    const rows = text.split('\n').filter((r) => !/^\|[-| ]+\|$/.test(r));
    body.push(`<table>${rows.map((r) => `<tr>${r.split('|').slice(1, -1).map((c) => `<td>${inline(c.trim())}</td>`).join('')}</tr>`).join('')}</table>`);
  } else if (/^[-*] /.test(text)) {
    body.push(`<ul>${text.split(/\n(?=[-*] )/).map((li) => `<li>${inline(li.replace(/^[-*] /, ''))}</li>`).join('')}</ul>`);
  } else {
    body.push(`<p>${inline(text)}</p>`);
  }
}

process.stdout.write(`<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:15px/1.55 sans-serif;color:#1f2328;background:#fff}
header{height:44px;background:#24292f;color:#fff;display:flex;align-items:center;padding:0 18px;gap:22px;font-size:14px}
header b{font-size:16px}
.wrap{display:flex}
nav{width:250px;flex:none;border-right:1px solid #d0d7de;padding:14px 18px;font-size:13px;background:#f6f8fa}
nav li{list-style:none;margin:3px 0;color:#0969da}nav ul{padding:0;margin:0}
nav .l3{padding-left:12px}nav .l4{padding-left:24px}
main{flex:1;padding:10px 36px;max-width:900px}
aside{width:230px;flex:none;padding:14px 18px;font-size:12.5px;color:#57606a;border-left:1px solid #d0d7de}
h2{border-bottom:1px solid #d8dee4;padding-bottom:4px}
code,pre{font-family:monospace;background:#f6f8fa;border-radius:4px}
pre{padding:10px;font-size:13px;white-space:pre-wrap}
table{border-collapse:collapse;font-size:13.5px}td{border:1px solid #d0d7de;padding:4px 8px}
</style></head><body>
<header><b>Orvel Agent</b><span>Code</span><span>Issues 22</span><span>Pull requests</span><span>Actions</span><span>Wiki</span><span>Settings</span></header>
<div class="wrap"><nav><ul>${toc.join('')}</ul></nav><main>${body.join('\n')}</main>
<aside><p><b>About</b></p><p>${inline(md.split('\n').slice(2, 6).join(' '))}</p><p>Readme · Activity · 12 stars · 3 watching · 1 fork</p>
<p><b>Languages</b></p><p>C++ 71.4% · TypeScript 18.2% · JavaScript 6.1% · CMake 2.3% · Shell 2.0%</p></aside></div>
</body></html>
`);
