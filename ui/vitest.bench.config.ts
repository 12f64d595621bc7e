import { defineConfig } from 'vitest/config';

// Benchmarks run as plain tests that time themselves and print one
// "BENCH <name> median=…ms baseline=…ms ratio=…" line per figure.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 120_000,
    fileParallelism: false,
  },
});
