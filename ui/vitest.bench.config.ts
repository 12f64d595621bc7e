import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// What the benchmarks measure is the code users run: production mode, so
// checks that only development and test builds make (React's, the replica's
// frozen rows) are left out, as in the shipped bundle.
process.env.NODE_ENV = 'production';

// Benchmarks run as plain tests that time themselves and print one
// "BENCH <name> median=…ms baseline=…ms ratio=…" line per figure. The React
// plugin serves the shell benchmarks (.tsx, with their own jsdom environment).
export default defineConfig({
  plugins: [react()],
  test: {
    include: ['bench/**/*.bench.ts', 'bench/**/*.bench.tsx'],
    environment: 'node',
    testTimeout: 120_000,
    fileParallelism: false,
    // Node 20 has a WebSocket only behind a flag; the sync benchmark's
    // realtime feed needs one.
    execArgv: typeof globalThis.WebSocket === 'undefined' ? ['--experimental-websocket'] : [],
  },
});
