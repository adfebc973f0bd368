/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { deadMarkdownDeprecations } from './vite-plugins/deadMarkdownDeprecations.ts';
import { markdownAttributes } from './vite-plugins/markdownAttributes.ts';
import { nativeStructuredClone } from './vite-plugins/nativeStructuredClone.ts';
import { pathlessVFile } from './vite-plugins/pathlessVFile.ts';
import { parseOnlyGfm } from './vite-plugins/parseOnlyGfm.ts';
import { pageAxios } from './vite-plugins/pageAxios.ts';
import { plainMarkdownRenderer } from './vite-plugins/plainMarkdownRenderer.ts';
import { pureRouterComponents } from './vite-plugins/pureRouterComponents.ts';
import { reactBindings } from './vite-plugins/reactBindings.ts';
import { slimFeatherIcons } from './vite-plugins/slimFeatherIcons.ts';

// react-router's exports name only its development build (dev warnings on); the page ships the other.
const routerProduction = fileURLToPath(new URL('./node_modules/react-router/dist/production/index.mjs', import.meta.url));

export default defineConfig(({ command }) => ({
  plugins: [
    react(),
    tailwindcss(),
    reactBindings(),
    slimFeatherIcons(),
    parseOnlyGfm(),
    pageAxios(),
    nativeStructuredClone(),
    markdownAttributes(),
    plainMarkdownRenderer(),
    deadMarkdownDeprecations(),
    pathlessVFile(),
    pureRouterComponents(),
  ],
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
    include: ['src/**/*.test.{ts,tsx}'],
    globals: true,
    restoreMocks: true,
    // Bounds a test, not a timing: screens under a loaded machine take seconds to settle.
    testTimeout: 20_000,
  },
}));
