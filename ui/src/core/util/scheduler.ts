/** Injectable timers and logging, so code with timers runs on fake time in
 *  tests and never sleeps. */

export interface Scheduler {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemScheduler: Scheduler = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

/** Where the core reports failures it swallows (host writes, listeners). */
export type Logger = (message: string, error?: unknown) => void;

export const consoleLogger: Logger = (message, error) => {
  console.warn(message, error);
};
