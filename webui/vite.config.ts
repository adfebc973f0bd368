/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { parseOnlyGfm } from './vite-plugins/parseOnlyGfm.ts';
import { reactBindings } from './vite-plugins/reactBindings.ts';
import { slimFeatherIcons } from './vite-plugins/slimFeatherIcons.ts';

export default defineConfig({
  plugins: [react(), tailwindcss(), reactBindings(), slimFeatherIcons(), parseOnlyGfm()],
  // Pages are served from the shell's own scheme; relative asset URLs keep them origin-agnostic.
  base: './',
  build: { outDir: 'dist', emptyOutDir: true, sourcemap: false },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    globals: true,
    restoreMocks: true,
    // Bounds a test, not a timing: screens under a loaded machine take seconds to settle.
    testTimeout: 20_000,
    // A clean machine's CI run is the landing gate: one retry keeps a screen that settled late
    // on a loaded runner from refusing it; a test that fails twice still fails.
    retry: process.env.CI ? 1 : 0,
  },
});
