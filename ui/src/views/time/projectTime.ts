/** The rows of a project's time section: the server's totals of the other
 *  members beside the user's own entries, counted locally so that a running
 *  timer counts up live; their sums per task, and the records of the report. */
import { trackedMs, type Task, type TimeEntry } from '../../core';
import { secondsOf, type TimeRecord } from './timeCsv';

/** One row of the server's answer. */
export interface ServerTotal {
  readonly task_id: string;
  readonly user_id: string;
  readonly seconds: number;
}

/** One row of the section, in milliseconds. */
export interface TimeRow {
  readonly taskId: string;
  readonly userId: string;
  readonly ms: number;
}

/** The project's tasks: live tasks (subtasks included) with its id. */
export function projectTasks(tasks: readonly Task[], projectId: string): Task[] {
  return tasks.filter((t) => t.project_id === projectId && !t.deleted_at);
}

/** Server rows of others plus the user's own rows computed from `entries`;
 *  the user's own server rows are left out (the local ones replace them),
 *  and rows of tasks outside `taskIds` or with nothing recorded are dropped. */
export function projectTimeRows(
  server: readonly ServerTotal[] | null,
  entries: readonly TimeEntry[],
  taskIds: ReadonlySet<string>,
  userId: string,
  now: number,
): TimeRow[] {
  const rows: TimeRow[] = [];
  for (const r of server ?? []) {
    if (r.user_id === userId || !taskIds.has(r.task_id)) continue;
    const ms = Number.isFinite(r.seconds) && r.seconds > 0 ? r.seconds * 1000 : 0;
    if (ms > 0) rows.push({ taskId: r.task_id, userId: r.user_id, ms });
  }
  const own = new Map<string, number>();
  for (const e of entries) {
    if (e.user_id !== userId || !taskIds.has(e.task_id)) continue;
    own.set(e.task_id, (own.get(e.task_id) ?? 0) + trackedMs(e, now));
  }
  for (const [taskId, ms] of own) if (ms > 0) rows.push({ taskId, userId, ms });
  return rows;
}

export interface TaskTotal {
  readonly taskId: string;
  readonly title: string;
  readonly ms: number;
}

export interface ProjectTimeSummary {
  readonly total: number;
  readonly mine: number;
  /** Tasks by total, largest first (equal totals by title). */
  readonly tasks: readonly TaskTotal[];
}

export function summarise(rows: readonly TimeRow[], titles: ReadonlyMap<string, string>, userId: string, collator: Intl.Collator): ProjectTimeSummary {
  let total = 0;
  let mine = 0;
  const perTask = new Map<string, number>();
  for (const r of rows) {
    total += r.ms;
    if (r.userId === userId) mine += r.ms;
    perTask.set(r.taskId, (perTask.get(r.taskId) ?? 0) + r.ms);
  }
  const tasks = [...perTask]
    .map(([taskId, ms]) => ({ taskId, ms, title: titles.get(taskId) ?? '' }))
    .sort((a, b) => b.ms - a.ms || collator.compare(a.title, b.title));
  return { total, mine, tasks };
}

/** Names a person in the report: the user by the profile's display name,
 *  else the member name, else nothing; others by the member name, else
 *  `unknown`. */
export function personName(userId: string, me: { id: string; displayName: string | null }, members: ReadonlyMap<string, string>, unknown: string): string {
  const member = members.get(userId)?.trim() || '';
  if (userId === me.id) return me.displayName?.trim() || member;
  return member || unknown;
}

/** One report record per row. */
export function reportRecords(
  rows: readonly TimeRow[],
  titles: ReadonlyMap<string, string>,
  name: (userId: string) => string,
): TimeRecord[] {
  return rows.map((r) => ({ task: titles.get(r.taskId) ?? '', person: name(r.userId), seconds: secondsOf(r.ms) }));
}
