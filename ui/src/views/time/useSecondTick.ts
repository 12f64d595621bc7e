/** Re-renders once a second while `active`, and not at all otherwise, so a
 *  running clock counts without anything re-rendering for time when no timer
 *  runs. The scheduler is injectable; tests drive it on fake time. */
import { useEffect, useState } from 'react';

export interface TickScheduler {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalScheduler: TickScheduler = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export function useSecondTick(active: boolean, scheduler: TickScheduler = globalScheduler): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!active) return;
    let handle: unknown = null;
    const next = () => {
      handle = scheduler.setTimeout(() => {
        setTick((n) => n + 1);
        next();
      }, 1000);
    };
    next();
    return () => {
      if (handle !== null) scheduler.clearTimeout(handle);
    };
  }, [active, scheduler]);
  return tick;
}
