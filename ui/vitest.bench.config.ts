import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Run with `--mode benchmark` (./bench and `npm run bench` do): code that
// checks itself only in development and tests (the replica's frozen rows)
// leaves the checks out in that mode, as the shipped bundle does. React stays
// in development mode: the view benchmarks need `act`.
//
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
