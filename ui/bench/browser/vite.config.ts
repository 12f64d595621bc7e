import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Production build of the browser benchmark page (bench/browser/run.mjs
// builds and drives it). The task harness imports vitest for its spies; the
// page gets a stand-in.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [react()],
  resolve: { alias: { vitest: fileURLToPath(new URL('./viShim.ts', import.meta.url)) } },
  build: {
    outDir: process.env.BENCH_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        calendar: fileURLToPath(new URL('./calendar.html', import.meta.url)),
      },
    },
  },
  logLevel: 'warn',
});
