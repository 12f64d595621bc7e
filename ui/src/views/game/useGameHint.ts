/** The dock's game hint, computed in the panel: the unlock figures from the
 *  tasks and the game view's last report, broadcast as "game:hint" when they
 *  change and again every 60 s; "game_unlocked" is recorded when the hint
 *  turns to unlocked. Runs only while `active` (signed in, data ready). */
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { Task } from '../../core';
import type { Timers } from '../../shell/timers';
import type { GameReportSource } from './report';
import { HINT_REBROADCAST_MS, hintOf, hintStep, INITIAL_HINT_MEMORY, unlockFigures, type GameHint, type HintMemory } from './logic/unlock';

export interface GameHintInput {
  readonly active: boolean;
  readonly tasks: readonly Task[];
  readonly userId: string;
  readonly timeZone: string;
  readonly report: GameReportSource;
  readonly timers: Pick<Timers, 'setTimeout' | 'clearTimeout' | 'now'>;
  readonly emit: (hint: GameHint) => void;
  readonly recordUnlocked: () => void;
}

export function useGameHint(input: GameHintInput): void {
  const { active, tasks, userId, timeZone, report, timers } = input;
  const reported = useSyncExternalStore(report.subscribe, report.getState);
  const memory = useRef<HintMemory>(INITIAL_HINT_MEMORY);
  const latest = useRef(input);
  latest.current = input;

  const step = useRef((tick: boolean) => {
    const cur = latest.current;
    const r = cur.report.getState();
    const figures = unlockFigures({
      tasks: cur.tasks,
      userId: cur.userId,
      timeZone: cur.timeZone,
      nowMs: cur.timers.now(),
      backend: r.backend,
      scoredToday: r.scoredToday,
    });
    const next = hintStep(memory.current, hintOf(figures), tick);
    memory.current = next.memory;
    if (next.send && next.memory.sent) cur.emit(next.memory.sent);
    if (next.unlockedNow) cur.recordUnlocked();
  });

  // A change of the tasks or the report: sent when the hint differs.
  useEffect(() => {
    if (active) step.current(false);
  }, [active, tasks, userId, timeZone, reported]);

  // Every 60 s regardless; the same tick moves the day on at midnight.
  useEffect(() => {
    if (!active) {
      memory.current = INITIAL_HINT_MEMORY;
      return;
    }
    let handle: unknown = null;
    const schedule = () => {
      handle = timers.setTimeout(() => {
        step.current(true);
        schedule();
      }, HINT_REBROADCAST_MS);
    };
    schedule();
    return () => timers.clearTimeout(handle);
  }, [active, timers]);
}
