/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// react-router's package exports name only its development build (its dev checks and warnings on);
// the production build ships beside it, unlisted, so the page's build names it by path.
const routerProduction = fileURLToPath(new URL('./node_modules/react-router/dist/production/index.mjs', import.meta.url));

export default defineConfig(({ command }) => ({
  plugins: [react(), tailwindcss()],
  // Pages are served from the shell's own scheme; relative asset URLs keep them origin-agnostic.
  base: './',
  // Tests keep the development build and its warnings.
  resolve: { alias: command === 'build' ? [{ find: /^react-router$/, replacement: routerProduction }] : [] },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    // The web view has modulepreload.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // A shared chunk's name is only its hash (every import of it spells the name out); a
        // screen's keeps its name. The letter keeps the name a plain word.
        chunkFileNames: (chunk) => (chunk.isDynamicEntry ? 'assets/[name]-[hash].js' : 'assets/c[hash].js'),
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.mjs'],
    globals: true,
    restoreMocks: true,
    // Hang guards only, above the waits' own (src/test/waits.ts): a test is never failed for the
    // time a busy machine takes.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
}));
