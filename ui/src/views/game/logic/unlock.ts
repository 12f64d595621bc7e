/** The unlock rule of the weekly game and the hint the panel broadcasts.
 *
 *  Done today is the larger of the local count (the user's own top-level
 *  tasks, not deleted, done, completed today in the profile time zone) and
 *  the backend's `done_today`, which only counts when the backend's `today`
 *  is today in the profile time zone. Three done tasks unlock the game; three
 *  rounds a day count for the leaderboard. */
import { isMine, todayIn, type Task } from '../../../core';
import type { TextValues } from '../../../texts/catalogue';

export const TASKS_TO_UNLOCK = 3;
export const SCORED_ROUNDS_PER_DAY = 3;
/** The hint is broadcast again this often even when it did not change. */
export const HINT_REBROADCAST_MS = 60_000;

export type CountedTask = Pick<Task, 'status' | 'completed_at' | 'parent_task_id' | 'assignee_id' | 'created_by'> & {
  readonly deleted_at?: string | null;
};

/** What the backend last said about today, from the game state. */
export interface BackendDay {
  readonly today: string;
  readonly done_today: number;
}

export interface UnlockFigures {
  readonly doneToday: number;
  readonly unlocked: boolean;
  /** Tasks still needed, never below 0. */
  readonly missing: number;
  /** The backend's `scored_today` clamped to 0..3. */
  readonly scoredToday: number;
  /** Scored rounds left today; 0 while locked. */
  readonly roundsLeft: number;
}

export interface UnlockInput {
  readonly tasks: readonly CountedTask[];
  readonly userId: string;
  readonly timeZone: string;
  readonly nowMs: number;
  /** null until a game state was loaded. */
  readonly backend: BackendDay | null;
  /** The last `scored_today` reported by the game view (0 before any state). */
  readonly scoredToday: number;
}

const clamp = (n: number, lo: number, hi: number) => (Number.isFinite(n) ? Math.min(hi, Math.max(lo, Math.trunc(n))) : lo);

/** The user's own top-level tasks completed on `today` in `timeZone`. */
export function localDoneToday(tasks: readonly CountedTask[], userId: string, timeZone: string, today: string): number {
  let n = 0;
  for (const task of tasks) {
    if (task.status !== 'done' || task.deleted_at || task.parent_task_id !== null || !task.completed_at) continue;
    if (!isMine(task, userId)) continue;
    const ms = Date.parse(task.completed_at);
    if (Number.isFinite(ms) && todayIn(timeZone, ms) === today) n++;
  }
  return n;
}

export function unlockFigures(input: UnlockInput): UnlockFigures {
  const today = todayIn(input.timeZone, input.nowMs);
  const local = localDoneToday(input.tasks, input.userId, input.timeZone, today);
  const remote = input.backend && input.backend.today === today ? clamp(input.backend.done_today, 0, Number.MAX_SAFE_INTEGER) : 0;
  const doneToday = Math.max(local, remote);
  const unlocked = doneToday >= TASKS_TO_UNLOCK;
  const scoredToday = clamp(input.scoredToday, 0, SCORED_ROUNDS_PER_DAY);
  return {
    doneToday,
    unlocked,
    missing: Math.max(0, TASKS_TO_UNLOCK - doneToday),
    scoredToday,
    roundsLeft: unlocked ? SCORED_ROUNDS_PER_DAY - scoredToday : 0,
  };
}

/** Payload of the "game:hint" broadcast. */
export interface GameHint {
  readonly unlocked: boolean;
  readonly roundsLeft: number;
}

export function hintOf(f: UnlockFigures): GameHint {
  return { unlocked: f.unlocked, roundsLeft: f.roundsLeft };
}

/** What the hint keeps between computations: the last hint sent and the last
 *  unlocked value seen (null before the first computation). */
export interface HintMemory {
  readonly sent: GameHint | null;
  readonly unlocked: boolean | null;
}

export const INITIAL_HINT_MEMORY: HintMemory = { sent: null, unlocked: null };

export interface HintStep {
  readonly memory: HintMemory;
  /** Broadcast `hint` now. */
  readonly send: boolean;
  /** Record "game_unlocked": unlocked turned from false to true. */
  readonly unlockedNow: boolean;
}

/** One hint computation: sent when it differs from the last one sent, and on
 *  every rebroadcast tick (`tick`) regardless. The first computation after
 *  the data became ready has nothing to turn from, so it records nothing. */
export function hintStep(memory: HintMemory, hint: GameHint, tick: boolean): HintStep {
  const changed = memory.sent === null || memory.sent.unlocked !== hint.unlocked || memory.sent.roundsLeft !== hint.roundsLeft;
  const send = changed || tick;
  return {
    memory: { sent: send ? hint : memory.sent, unlocked: hint.unlocked },
    send,
    unlockedNow: memory.unlocked === false && hint.unlocked,
  };
}

/** A text of the catalogue with its values. */
export interface TextRef {
  readonly key: string;
  readonly values?: TextValues;
}

/** The board overlay while locked: title with the missing count, the
 *  explanation and the progress of min(3, done today) out of 3. */
export function lockedOverlay(f: UnlockFigures): { title: TextRef; text: TextRef; progress: TextRef; done: number; needed: number } {
  const done = Math.min(TASKS_TO_UNLOCK, f.doneToday);
  return {
    title: { key: 'game.locked.title', values: { count: f.missing } },
    text: { key: 'game.locked.text' },
    progress: { key: 'game.locked.progress', values: { done } },
    done,
    needed: TASKS_TO_UNLOCK,
  };
}

/** The footer below the board: scored rounds left (or all scored) once
 *  unlocked, else the tasks done. */
export function roundsFooter(f: UnlockFigures): TextRef {
  if (!f.unlocked) return { key: 'game.footer.progress', values: { done: Math.min(TASKS_TO_UNLOCK, f.doneToday) } };
  if (f.roundsLeft === 0) return { key: 'game.footer.allScored' };
  return { key: 'game.footer.scoredLeft', values: { count: f.roundsLeft } };
}

/** The weekly-game teaser of the all-done panel of the task views. */
export type Teaser =
  | { readonly kind: 'locked'; readonly missing: number; readonly done: number; readonly needed: number }
  | { readonly kind: 'rounds'; readonly roundsLeft: number }
  | { readonly kind: 'practice' };

export function teaser(f: UnlockFigures): Teaser {
  if (!f.unlocked) return { kind: 'locked', missing: f.missing, done: Math.min(TASKS_TO_UNLOCK, f.doneToday), needed: TASKS_TO_UNLOCK };
  return f.roundsLeft > 0 ? { kind: 'rounds', roundsLeft: f.roundsLeft } : { kind: 'practice' };
}
