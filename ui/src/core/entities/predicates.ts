/** Entity-level predicates every view uses. */
import { TZDate } from '@date-fns/tz';
import type { Member, MemberRole, Task, TimeEntry } from './types';

interface Archivable {
  readonly archived_at?: string | null;
  readonly deleted_at?: string | null;
}

/** A project, area or note that is neither archived nor deleted. */
export function isOpen(row: Archivable): boolean {
  return !row.archived_at && !row.deleted_at;
}

/** The archived, not deleted rows, newest `archived_at` first. */
export function archivedCollection<T extends Archivable>(rows: readonly T[]): T[] {
  return rows
    .filter((r) => !!r.archived_at && !r.deleted_at)
    .sort((a, b) => Date.parse(b.archived_at!) - Date.parse(a.archived_at!));
}

/** The user's own task: its assignee, or its creator when nobody is assigned. */
export function isMine(task: Pick<Task, 'assignee_id' | 'created_by'>, userId: string): boolean {
  return (task.assignee_id ?? task.created_by) === userId;
}

/** A task that is not done. */
export function isOpenTask(task: Pick<Task, 'status'>): boolean {
  return task.status !== 'done';
}

/** The calendar date ("YYYY-MM-DD") at instant `now` in `timeZone`; an
 *  unknown time zone falls back to UTC. */
export function todayIn(timeZone: string, now: number): string {
  let d = new TZDate(now, timeZone);
  if (Number.isNaN(d.getTime())) d = new TZDate(now, 'UTC');
  const y = String(d.getFullYear()).padStart(4, '0');
  const m = String(d.getMonth() + 1).padStart(2, '0');
  const day = String(d.getDate()).padStart(2, '0');
  return `${y}-${m}-${day}`;
}

/** Open and due before `today` (the date in the profile's time zone, see `todayIn`). */
export function isOverdue(task: Pick<Task, 'status' | 'due_date'>, today: string): boolean {
  return isOpenTask(task) && task.due_date !== null && task.due_date < today;
}

/** The user's running timers (not deleted, no end), newest start first. */
export function runningTimers<T extends Pick<TimeEntry, 'user_id' | 'ended_at' | 'started_at'> & { readonly deleted_at?: string | null }>(
  entries: readonly T[],
  userId: string,
): T[] {
  return entries
    .filter((e) => e.user_id === userId && !e.deleted_at && e.ended_at === null)
    .sort((a, b) => Date.parse(b.started_at) - Date.parse(a.started_at));
}

/** Tracked milliseconds of an entry: 0 when deleted; else end (or `now`
 *  while running) minus start, never below 0. */
export function trackedMs(
  entry: Pick<TimeEntry, 'started_at' | 'ended_at'> & { readonly deleted_at?: string | null },
  now: number,
): number {
  if (entry.deleted_at) return 0;
  const start = Date.parse(entry.started_at);
  const end = entry.ended_at === null ? now : Date.parse(entry.ended_at);
  const ms = end - start;
  return Number.isFinite(ms) && ms > 0 ? ms : 0;
}

const ROLE_ORDER: Record<MemberRole, number> = { owner: 0, editor: 1, viewer: 2 };
const nameCollator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Member order: owner first, then editors, then viewers, by name within a role. */
export function compareMembers(a: Member, b: Member): number {
  return ROLE_ORDER[a.role] - ROLE_ORDER[b.role] || nameCollator.compare(a.name, b.name);
}

/** A sorted copy of `members` (see `compareMembers`). */
export function sortMembers(members: readonly Member[]): Member[] {
  return [...members].sort(compareMembers);
}
