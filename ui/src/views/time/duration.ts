/** Durations of time entries: the two display formats, an entry's share of a
 *  calendar date in the profile time zone (entries are cut at its midnights),
 *  and the per-task sums the detail and the project section show. */
import { TZDate } from '@date-fns/tz';
import { trackedMs, type TimeEntry } from '../../core';
import { addDaysIso, dateInZone, safeZone } from '../../texts/format';

type EntryLike = Pick<TimeEntry, 'started_at' | 'ended_at' | 'task_id'> & { readonly deleted_at?: string | null };

/** Whole seconds of a duration in milliseconds, rounded down (never below 0). */
function wholeSeconds(ms: number): number {
  return Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The running clock: "h:mm:ss", hours unpadded. */
export function formatClock(ms: number): string {
  const s = wholeSeconds(ms);
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

/** The short form "h:mm" (seconds dropped, not rounded). */
export function formatShort(ms: number): string {
  const s = wholeSeconds(ms);
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}`;
}

/** A duration shown as an amount: the short form and " h" ("1:05 h"). */
export function formatAmount(ms: number): string {
  return `${formatShort(ms)} h`;
}

/** The instant at which `date` begins in `timeZone`. Where a zone skips
 *  midnight (a daylight-saving jump at 00:00) the day begins at the first
 *  instant that exists. */
export function startOfDate(date: string, timeZone: string): number {
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  return new TZDate(y, m - 1, d, 0, 0, 0, 0, safeZone(timeZone)).getTime();
}

/** The pieces of an entry per calendar date of `timeZone`, oldest first; a
 *  running entry is measured up to `now`. Deleted entries and entries that
 *  end before they start have no pieces. */
export function splitByDate(entry: EntryLike, timeZone: string, now: number): { date: string; ms: number }[] {
  if (entry.deleted_at) return [];
  const start = Date.parse(entry.started_at);
  const end = entry.ended_at === null ? now : Date.parse(entry.ended_at);
  if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) return [];
  const pieces: { date: string; ms: number }[] = [];
  let date = dateInZone(start, timeZone);
  let from = start;
  // Bounded by the number of days the entry spans; the guard only stops a
  // zone table that never advances from looping.
  for (let i = 0; i < 100_000 && from < end; i++) {
    const next = addDaysIso(date, 1);
    const boundary = Math.max(startOfDate(next, timeZone), from + 1);
    const to = Math.min(end, boundary);
    pieces.push({ date, ms: to - from });
    from = to;
    date = next;
  }
  return pieces;
}

/** An entry's share of one calendar date. */
export function msOnDate(entry: EntryLike, date: string, timeZone: string, now: number): number {
  if (entry.deleted_at) return 0;
  const start = Date.parse(entry.started_at);
  const end = entry.ended_at === null ? now : Date.parse(entry.ended_at);
  const from = Math.max(start, startOfDate(date, timeZone));
  const to = Math.min(end, startOfDate(addDaysIso(date, 1), timeZone));
  return Number.isFinite(from) && Number.isFinite(to) && to > from ? to - from : 0;
}

/** Total and today's share of the entries of one task. */
export function taskTimes(entries: readonly EntryLike[], taskId: string, today: string, timeZone: string, now: number): { total: number; today: number } {
  let total = 0;
  let onToday = 0;
  for (const e of entries) {
    if (e.task_id !== taskId) continue;
    total += trackedMs(e, now);
    onToday += msOnDate(e, today, timeZone, now);
  }
  return { total, today: onToday };
}
