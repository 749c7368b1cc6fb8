import { defineConfig } from 'vitest/config';

// The task client against the real qv_fake_cloud program over loopback HTTP. Node, not jsdom:
// the requests must be real ones. CTest runs it with QUORVEL_FAKE_CLOUD set.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/integration/*.int.test.ts'],
    setupFiles: ['./src/services/cloud-tasks/integration/setup.ts'],
    testTimeout: 60000,
    hookTimeout: 30000,
  },
});
