/** Home's glance at the calendar: the next events of today and the free
 *  time slots left in the working day, in the profile time zone. */
import { isMine, type CalendarEvent, type Task } from '../../../core';
import { nextMidnight } from '../../../texts/format';
import { instantOf } from './zone';

export const WORK_START = '08:00';
export const WORK_END = '18:00';
export const MIN_SLOT_MS = 30 * 60_000;
export const TASK_DEFAULT_MIN = 30;
const ROUND_MS = 5 * 60_000;

const ms = (iso: string) => Date.parse(iso);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** Start, end and id order (text comparison of ids last). */
function byStart(a: CalendarEvent, b: CalendarEvent): number {
  return ms(a.starts_at) - ms(b.starts_at) || ms(a.ends_at) - ms(b.ends_at) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** Up to three timed events that end after now and start before the next
 *  midnight of the zone. */
export function nextEvents(events: readonly CalendarEvent[], nowMs: number, timeZone: string, limit = 3): CalendarEvent[] {
  const midnight = nextMidnight(nowMs, timeZone);
  return events
    .filter((e) => !e.all_day && ms(e.ends_at) > nowMs && ms(e.starts_at) < midnight)
    .sort(byStart)
    .slice(0, limit);
}

export interface Slot {
  readonly start: number;
  readonly end: number;
}

export interface SlotInput {
  readonly date: string;
  readonly timeZone: string;
  /** When given, the window starts no earlier than now rounded up to 5 minutes. */
  readonly nowMs?: number;
  readonly events: readonly CalendarEvent[];
  readonly tasks: readonly Task[];
  readonly userId: string;
}

/** Busy intervals of the date: busy events (an all-day one covering the date
 *  blocks the whole window) and own open tasks due that day with a time. */
function busyIntervals({ date, timeZone, events, tasks, userId }: SlotInput, window: Slot): Slot[] {
  const out: Slot[] = [];
  for (const e of events) {
    if (e.busy !== true) continue;
    if (e.all_day) {
      const from = text(e.start_date);
      const to = text(e.end_date);
      if (from !== null && to !== null && from <= date && to > date) out.push(window);
    } else {
      out.push({ start: ms(e.starts_at), end: ms(e.ends_at) });
    }
  }
  for (const t of tasks) {
    if (t.deleted_at || t.status === 'done' || !isMine(t, userId) || t.due_date !== date || !t.due_time) continue;
    const start = instantOf(date, t.due_time, timeZone);
    out.push({ start, end: start + (t.duration_min ?? TASK_DEFAULT_MIN) * 60_000 });
  }
  return out;
}

/** Free slots of at least 30 minutes in the working day 08:00–18:00. */
export function freeSlots(input: SlotInput): Slot[] {
  const { date, timeZone, nowMs } = input;
  let start = instantOf(date, WORK_START, timeZone);
  const end = instantOf(date, WORK_END, timeZone);
  if (nowMs !== undefined) start = Math.max(start, Math.ceil(nowMs / ROUND_MS) * ROUND_MS);
  if (start >= end) return [];
  const window = { start, end };
  const busy = busyIntervals(input, window)
    .filter((b) => Number.isFinite(b.start) && Number.isFinite(b.end) && b.end > b.start && b.start < end && b.end > start)
    .sort((a, b) => a.start - b.start);
  const slots: Slot[] = [];
  let cursor = start;
  for (const b of busy) {
    if (cursor >= end) break;
    if (b.start > cursor && Math.min(b.start, end) - cursor >= MIN_SLOT_MS) slots.push({ start: cursor, end: Math.min(b.start, end) });
    cursor = Math.max(cursor, b.end);
  }
  if (end - cursor >= MIN_SLOT_MS) slots.push({ start: cursor, end });
  return slots;
}
