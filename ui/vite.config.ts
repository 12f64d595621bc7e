import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Deployment values reach the UI as VITE_* build settings; the host's CMake
// build passes the same values it compiles into the executable.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    environment: 'node',
    // A guard against hangs, not a speed check: property tests with
    // thousands of runs take seconds on a loaded two-core machine.
    testTimeout: 30_000,
    // Integration tests run against one backend stand-in started here (they
    // skip when it has not been built).
    globalSetup: ['tests/integration/globalSetup.ts'],
    // Node 20 has a WebSocket only behind a flag; the realtime feed needs one.
    execArgv: typeof globalThis.WebSocket === 'undefined' ? ['--experimental-websocket'] : [],
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});
