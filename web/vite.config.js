import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import { minifyDesktopPages } from './scripts/minify-pages.js'

export default defineConfig({
  // Relative URLs: the same files are served from the app's own scheme and
  // from any path of the brain's web server.
  base: './',
  plugins: [react(), tailwindcss(), minifyDesktopPages()],
  build: {
    outDir: '../dist-app',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Terser's three passes write the app about 1.6 KB (Brotli) smaller than the default minifier.
    minify: 'terser',
    terserOptions: { module: true, compress: { passes: 3 } },
    // Terser runs as a plugin, which the bundler would report as slow on every build.
    rolldownOptions: { checks: { bundlerTimings: false } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['src/test-setup.js'],
    // A test that opens a view first compiles the view's whole module graph; on a busy
    // machine that alone can outlast the default 5 s.
    testTimeout: 15000,
  },
})
