// The desktop pages (public/__desktop) are copied as they are written, comments and all; once
// copied, their inline script and styles are minified as the rest of the front end is. The
// scripts are classic ones: their global names stay, and no newer syntax is written.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { transform } from 'lightningcss'
import { minify } from 'terser'

export async function minifyPage(html) {
  const scripts = []
  for (const [, code] of html.matchAll(/<script>([\s\S]*?)<\/script>/g)) scripts.push((await minify(code, { compress: { passes: 3 } })).code)
  return html
    .replace(/<script>[\s\S]*?<\/script>/g, () => `<script>${scripts.shift()}</script>`)
    .replace(/<style>([\s\S]*?)<\/style>/g, (_, css) => `<style>${transform({ filename: 'page.css', code: Buffer.from(css), minify: true }).code}</style>`)
}

export function minifyDesktopPages(folder = '__desktop') {
  let dir
  return {
    name: 'minify-desktop-pages',
    apply: 'build',
    configResolved(config) {
      dir = resolve(config.root, config.build.outDir, folder)
    },
    async closeBundle() {
      for (const name of readdirSync(dir).filter((n) => n.endsWith('.html'))) {
        const path = join(dir, name)
        writeFileSync(path, await minifyPage(readFileSync(path, 'utf8')))
      }
    },
  }
}
