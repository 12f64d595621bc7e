/** Re-renders each time a running clock shows a new second, and not at all
 *  while nothing runs, so nothing re-renders for time when no timer runs.
 *  The ticks fall on the clock's own second boundaries (whole seconds since
 *  `anchor`, the running entry's start), so every clock of one entry (the
 *  bar and the detail) turns over together. The scheduler is injectable;
 *  tests drive it on fake time. */
import { useEffect, useState } from 'react';

export interface TickScheduler {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalScheduler: TickScheduler = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Milliseconds until the next whole second since `anchor`. */
export function msToNextSecond(now: number, anchor: number): number {
  const into = (((now - anchor) % 1000) + 1000) % 1000;
  return 1000 - into;
}

/** `anchor`: the start (ms since the epoch) of the clock shown, or null
 *  while no timer runs. */
export function useSecondTick(anchor: number | null, now: () => number, scheduler: TickScheduler = globalScheduler): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (anchor === null || !Number.isFinite(anchor)) return;
    let handle: unknown = null;
    const next = () => {
      handle = scheduler.setTimeout(() => {
        setTick((n) => n + 1);
        next();
      }, msToNextSecond(now(), anchor));
    };
    next();
    return () => {
      if (handle !== null) scheduler.clearTimeout(handle);
    };
  }, [anchor, now, scheduler]);
  return tick;
}
