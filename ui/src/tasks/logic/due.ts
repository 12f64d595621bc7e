/** The due value of a task (date, time, duration): normalisation, the patch a
 *  change of it dispatches, and the time suggested by "Uhrzeit hinzufügen". */
import { TZDate } from '@date-fns/tz';
import type { Task } from '../../core';

export interface DueValue {
  readonly date: string | null;
  readonly time: string | null;
  readonly durationMin: number | null;
}

export const EMPTY_DUE: DueValue = Object.freeze({ date: null, time: null, durationMin: null });

/** Duration choices of the editor, in minutes (none comes first in the UI). */
export const DURATION_CHOICES = [15, 30, 45, 60, 90, 120] as const;

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
const TIME_RE = /^([01]\d|2[0-3]):([0-5]\d)(?::[0-5]\d)?$/;

/** A normalised due value: a malformed date empties the whole value; a time
 *  must be HH:MM or HH:MM:SS (cut to HH:MM); a duration a whole number from 5
 *  to 1440 and only with a time. */
export function normaliseDue(value: { date?: unknown; time?: unknown; durationMin?: unknown }): DueValue {
  const date = typeof value.date === 'string' && DATE_RE.test(value.date) ? value.date : null;
  if (date === null) return EMPTY_DUE;
  const time = typeof value.time === 'string' && TIME_RE.test(value.time) ? value.time.slice(0, 5) : null;
  if (time === null) return { date, time: null, durationMin: null };
  const d = value.durationMin;
  const durationMin = typeof d === 'number' && Number.isInteger(d) && d >= 5 && d <= 1440 ? d : null;
  return { date, time, durationMin };
}

/** The normalised due value of a task. */
export function taskDue(task: Pick<Task, 'due_date' | 'due_time' | 'duration_min'>): DueValue {
  return normaliseDue({ date: task.due_date, time: task.due_time, durationMin: task.duration_min });
}

export type DuePatch = Partial<Record<'due_date' | 'due_time', string | null> & Record<'duration_min', number | null>>;

/** The "task.update" patch that commits `next` for `task`: only the changed
 *  fields, or null when nothing changed. A recurring task cannot lose its
 *  date, so a value without a date is not committed for it. */
export function duePatch(
  task: Pick<Task, 'due_date' | 'due_time' | 'duration_min' | 'recurrence_rule'>,
  next: DueValue,
): DuePatch | null {
  const value = normaliseDue(next);
  if (task.recurrence_rule && value.date === null) return null;
  const current = taskDue(task);
  const patch: DuePatch = {};
  if (value.date !== current.date) patch.due_date = value.date;
  if (value.time !== current.time) patch.due_time = value.time;
  if (value.durationMin !== current.durationMin) patch.duration_min = value.durationMin;
  return Object.keys(patch).length ? patch : null;
}

/** The time "Uhrzeit hinzufügen" sets: "09:00" for a day other than today;
 *  for today the next full hour in the profile time zone, between 09:00 and
 *  23:00. */
export function suggestedTime(date: string, today: string, now: number, timeZone: string): string {
  if (date !== today) return '09:00';
  let hour = new TZDate(now, timeZone).getHours();
  if (Number.isNaN(hour)) hour = new TZDate(now, 'UTC').getHours();
  const next = Math.min(23, Math.max(9, hour + 1));
  return `${String(next).padStart(2, '0')}:00`;
}
