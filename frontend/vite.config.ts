/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The build is embedded in the program and served from its own scheme: relative base, every
// picture a file of its own (never inlined as a data URL), one small entry script, one style
// sheet, and lazily loaded chunks (the update client, each window kind's screen, each workspace
// section's screen), imported relative to the importing script. Styles are Tailwind's, built
// into that one sheet; no source maps travel in the program.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
    cssCodeSplit: false,
    // The budget is the entry script's Brotli size (bench/), not its raw size.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // Code shared by a few chunks (an icon, a helper) joins one of them rather than making a
        // file of its own.
        experimentalMinChunkSize: 10_000,
      },
      // The ui/ wrappers only declare components: a screen that uses one of them should not
      // pull every Radix primitive behind the barrel into the entry script. The workspace task
      // registry and its status texts are the workspace's: the task client imports them for its
      // waits, and without this every window's entry would carry them (their one listener, which
      // counts the window's project cancellations, matters only where the registry is used).
      treeshake: { moduleSideEffects: (id, external) => external || !/\/src\/(ui|services\/workspace-tasks)\//.test(id) },
      // Libraries' comment placement notes are about their code, not ours.
      onwarn(warning, warn) {
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('node_modules')) return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    // The page's tests, and the fixture of the lint rule of scripts/eslint-rules.
    include: ['src/**/*.test.{ts,tsx}', 'scripts/eslint-rules/*.test.mjs'],
    // Integration tests need the fake cloud program (vitest.integration.config.ts runs them),
    // binary tests the studio program (vitest.binary.config.ts).
    exclude: ['src/**/*.int.test.ts', 'src/**/*.bin.test.ts', 'node_modules/**'],
    // Component tests type into forms key by key; on a busy two-core machine one such test
    // takes several seconds. The limit only catches a test that hangs.
    testTimeout: 30_000,
  },
});
