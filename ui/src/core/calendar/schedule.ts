/** Time-blocking a task: the due date, time and duration a drop, the
 *  schedule dialog or a key press results in. */
import { DEFAULT_DURATION, GRID_STEP } from './placement';
import { DAY_MINUTES, localTimeExists, minuteToTime, timeToMinute } from './zonedTime';

export interface SchedulableTask {
  readonly status: string;
  readonly parent_task_id: string | null;
  readonly deleted_at?: string | null;
  readonly due_date: string | null;
  readonly due_time: string | null;
  readonly duration_min: number | null;
}

export interface ScheduleResult {
  readonly due_date: string;
  readonly due_time: string;
  readonly duration_min: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The new values for `task` at `minute` on `date`, or null when the task
 *  cannot be scheduled or nothing would change. A start inside a
 *  daylight-saving gap moves to the next existing quarter hour. */
export function scheduleTask(task: SchedulableTask, date: string, minute: number, timeZone: string, duration?: number): ScheduleResult | null {
  if (task.status === 'done' || task.parent_task_id !== null || task.deleted_at) return null;
  if (!Number.isFinite(minute)) return null;
  const dur =
    duration !== undefined
      ? clamp(Math.round(duration / GRID_STEP) * GRID_STEP, GRID_STEP, DAY_MINUTES)
      : clamp(Math.ceil((task.duration_min ?? DEFAULT_DURATION) / GRID_STEP) * GRID_STEP, GRID_STEP, DAY_MINUTES);
  let start = clamp(Math.floor(minute / GRID_STEP) * GRID_STEP, 0, DAY_MINUTES - dur);
  while (!localTimeExists(date, start, timeZone) && start + GRID_STEP < DAY_MINUTES) start += GRID_STEP;
  const result = { due_date: date, due_time: minuteToTime(start), duration_min: dur };
  const current = timeToMinute(task.due_time);
  if (task.due_date === date && current !== null && minuteToTime(current) === result.due_time && task.duration_min === dur) return null;
  return result;
}

export type BlockKey = 'earlier' | 'later' | 'shorter' | 'longer' | 'prevDay' | 'nextDay';

/** The key move of a task block: Alt+Up/Down 15 minutes, Alt+Shift+Up/Down
 *  the duration, Alt+Left/Right a day. Null when the move is not possible. */
export function moveTask(task: SchedulableTask, key: BlockKey, timeZone: string, addDays: (d: string, n: number) => string): ScheduleResult | null {
  if (task.status === 'done' || task.parent_task_id !== null || task.deleted_at) return null;
  const start = timeToMinute(task.due_time);
  if (!task.due_date || start === null) return null;
  const dur = task.duration_min ?? DEFAULT_DURATION;
  let date = task.due_date;
  let s = start;
  let d = dur;
  switch (key) {
    case 'earlier':
      s = start - GRID_STEP;
      if (s < 0) return null;
      while (s > 0 && !localTimeExists(date, s, timeZone)) s -= GRID_STEP;
      break;
    case 'later':
      s = start + GRID_STEP;
      if (s + dur > DAY_MINUTES) return null;
      break;
    case 'shorter':
      d = dur - GRID_STEP;
      if (d < GRID_STEP) return null;
      break;
    case 'longer':
      d = dur + GRID_STEP;
      if (d > DAY_MINUTES || s + d > DAY_MINUTES) return null;
      break;
    case 'prevDay':
      date = addDays(date, -1);
      break;
    case 'nextDay':
      date = addDays(date, 1);
      break;
  }
  return scheduleTask(task, date, s, timeZone, d);
}

/** The schedule dialog's default start: today the current time rounded up
 *  to the next quarter hour, else the task's time or 09:00; the first
 *  existing quarter hour when that one does not exist. */
export function dialogDefaultStart(task: Pick<SchedulableTask, 'due_time'>, date: string, today: string, nowMinute: number, timeZone: string): number {
  let m = date === today ? Math.ceil(nowMinute / GRID_STEP) * GRID_STEP : timeToMinute(task.due_time) ?? 9 * 60;
  m = Math.min(m, DAY_MINUTES - GRID_STEP);
  if (localTimeExists(date, m, timeZone)) return m;
  for (let q = 0; q < DAY_MINUTES; q += GRID_STEP) if (localTimeExists(date, q, timeZone)) return q;
  return m;
}

/** The quarter hours that exist on `date`. */
export function quarterHours(date: string, timeZone: string): number[] {
  const out: number[] = [];
  for (let q = 0; q < DAY_MINUTES; q += GRID_STEP) if (localTimeExists(date, q, timeZone)) out.push(q);
  return out;
}
