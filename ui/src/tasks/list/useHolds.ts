/** Held tasks: a just-completed task keeps its place for 700 ms so rows do
 *  not jump under the pointer; reopening or undoing releases it at once. */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Quadrant } from '../logic/matrix';

export const HOLD_MS = 700;

export interface Hold {
  /** Index in the main list when the task was completed. */
  readonly index: number;
  /** Quadrant before completion (matrix layout). */
  readonly quadrant: Quadrant | null;
}

export function useHolds() {
  const [held, setHeld] = useState<ReadonlyMap<string, Hold>>(new Map());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const release = useCallback((ids: Iterable<string>) => {
    const list = [...ids];
    for (const id of list) {
      const timer = timers.current.get(id);
      if (timer !== undefined) clearTimeout(timer);
      timers.current.delete(id);
    }
    setHeld((prev) => {
      if (!list.some((id) => prev.has(id))) return prev;
      const next = new Map(prev);
      for (const id of list) next.delete(id);
      return next;
    });
  }, []);

  const hold = useCallback(
    (id: string, hold: Hold) => {
      const old = timers.current.get(id);
      if (old !== undefined) clearTimeout(old);
      timers.current.set(
        id,
        setTimeout(() => release([id]), HOLD_MS),
      );
      setHeld((prev) => new Map(prev).set(id, hold));
    },
    [release],
  );

  useEffect(() => {
    const all = timers.current;
    return () => {
      for (const timer of all.values()) clearTimeout(timer);
      all.clear();
    };
  }, []);

  return { held, hold, release };
}
