/** Starts one backend stand-in (in memory, on a free port) for the
 *  integration tests when it has been built; without the executable the
 *  integration tests skip. */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';

/** The stand-in of the ordinary build; TOVIRA_BACKEND_BIN names another one
 *  (for example a sanitizer build). */
export const BACKEND_BIN = process.env.TOVIRA_BACKEND_BIN ?? fileURLToPath(new URL('../../../build/tovira-backend', import.meta.url));

export interface BackendInfo {
  readonly url: string;
  readonly anonKey: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    backend: BackendInfo | null;
  }
}

/** Spawns the stand-in (with further `args`) and resolves with its ready line. */
export function startBackend(binary = BACKEND_BIN, args: readonly string[] = []): Promise<{ info: BackendInfo; child: ChildProcess }> {
  const child = spawn(binary, ['--port', '0', '--memory', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error('tovira-backend did not get ready'));
    }, 20_000);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`tovira-backend exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const ready = JSON.parse(line) as BackendInfo;
      resolve({ info: { url: ready.url, anonKey: ready.anonKey }, child });
    });
  });
}

export default async function setup(project: TestProject): Promise<() => void> {
  if (!existsSync(BACKEND_BIN)) {
    project.provide('backend', null);
    return () => {};
  }
  const { info, child } = await startBackend();
  project.provide('backend', info);
  return () => {
    child.kill('SIGTERM');
  };
}
