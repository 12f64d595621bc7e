import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// UI benchmarks run as ordinary test files that print "BENCH ..." lines;
// ./bench collects those lines.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ['bench/**/*.bench.ts', 'bench/**/*.bench.tsx'],
    environment: 'node',
    testTimeout: 120_000,
    fileParallelism: false,
  },
});
