import { defineConfig } from 'vitest/config';

// Page modules against the real studio program, started in the loopback bridge (Node, not
// jsdom: the requests must be real ones). CTest runs it with QUORVEL_STUDIO set.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/binary/*.bin.test.ts'],
    testTimeout: 120000,
    hookTimeout: 60000,
  },
});
