/** Which task belongs to which list, in which order, and the tab counts.
 *  Shared by the tasks view, the home view, the command bar and the calendar. */
import type { Task, TaskList } from '../../core';
import { isMine } from '../../core';
import { addDays, dateOfInstant, endOfWeek, weekDefaultDate } from './calendar';
import type { ListContext } from './context';

export const BUILTIN_LISTS = ['today', 'week', 'later', 'auto', 'done'] as const;
export type BuiltinList = (typeof BUILTIN_LISTS)[number];
/** A built-in list id or "list:" followed by a user list's id (also the tab value). */
export type ListKey = BuiltinList | `list:${string}`;

export const AUTO_SOURCES: ReadonlySet<string> = new Set(['ai', 'google', 'meeting', 'mail']);
/** Days of the done window, today included. */
export const DONE_WINDOW_DAYS = 14;

export function userListKey(listId: string): ListKey {
  return `list:${listId}`;
}

/** The user list id of a key, or null for a built-in list. */
export function userListId(key: ListKey): string | null {
  return key.startsWith('list:') ? key.slice(5) : null;
}

/** The tab to show for a requested list: a built-in id, or a user list that
 *  exists (not deleted); anything else falls back to `today`. */
export function resolveListKey(requested: string | null | undefined, lists: readonly TaskList[]): ListKey {
  if (!requested) return 'today';
  if ((BUILTIN_LISTS as readonly string[]).includes(requested)) return requested as BuiltinList;
  if (requested.startsWith('list:')) {
    const id = requested.slice(5);
    if (lists.some((l) => l.id === id && !l.deleted_at)) return requested as ListKey;
  }
  return 'today';
}

// Completion dates are needed for every done task on every rebuild; the
// instant-to-date conversion in a time zone is the costly part, so it is
// remembered per time zone and instant.
const completedDates = new Map<string, string | null>();

/** The calendar date of `completed_at` in the profile time zone. */
export function completedOn(task: Pick<Task, 'completed_at'>, timeZone: string): string | null {
  if (!task.completed_at) return null;
  const key = `${timeZone}|${task.completed_at}`;
  let d = completedDates.get(key);
  if (d === undefined) {
    if (completedDates.size > 50_000) completedDates.clear();
    d = dateOfInstant(task.completed_at, timeZone);
    completedDates.set(key, d);
  }
  return d;
}

interface Bounds {
  readonly weekEnd: string;
  readonly doneFrom: string;
}

// Lists are rebuilt over every task on each change; the date bounds are
// computed once per context instead of once per task.
const boundsCache = new WeakMap<ListContext, Bounds>();
function bounds(ctx: ListContext): Bounds {
  let b = boundsCache.get(ctx);
  if (!b) {
    b = { weekEnd: endOfWeek(ctx.today), doneFrom: addDays(ctx.today, -(DONE_WINDOW_DAYS - 1)) };
    boundsCache.set(ctx, b);
  }
  return b;
}

/** Completed on or after today minus 13 days. */
export function inDoneWindow(task: Pick<Task, 'completed_at'>, ctx: ListContext): boolean {
  const on = completedOn(task, ctx.timeZone);
  return on !== null && on >= bounds(ctx).doneFrom;
}

/** Not deleted, not a subtask, and the user's own task. */
export function isCandidate(task: Task, ctx: ListContext): boolean {
  return !task.deleted_at && task.parent_task_id === null && isMine(task, ctx.userId);
}

function dateRule(list: 'today' | 'week' | 'later', due: string | null, today: string, weekEnd: string): boolean {
  switch (list) {
    case 'today':
      return due !== null && due <= today;
    case 'week':
      return due !== null && due > today && due <= weekEnd;
    case 'later':
      return due === null || due > weekEnd;
  }
}

/** Whether `task` belongs to the built-in list `list`. */
export function inBuiltinList(task: Task, list: BuiltinList, ctx: ListContext): boolean {
  if (!isCandidate(task, ctx)) return false;
  const done = task.status === 'done';
  if (list === 'done') return done;
  if (done && !inDoneWindow(task, ctx)) {
    return false;
  }
  if (done && list === 'today' && completedOn(task, ctx.timeZone) === ctx.today) return true;
  if (list === 'auto') return AUTO_SOURCES.has(task.source);
  return dateRule(list, task.due_date, ctx.today, bounds(ctx).weekEnd);
}

/** Whether `task` belongs to the user list `listId` (any owner). */
export function inUserList(task: Task, listId: string, ctx: ListContext): boolean {
  if (task.deleted_at || task.parent_task_id !== null || task.list_id !== listId) return false;
  return task.status !== 'done' || inDoneWindow(task, ctx);
}

/** Whether `task` belongs to the list addressed by `key`. */
export function inList(task: Task, key: ListKey, ctx: ListContext): boolean {
  const listId = userListId(key);
  return listId === null ? inBuiltinList(task, key as BuiltinList, ctx) : inUserList(task, listId, ctx);
}

function cmp(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** List order: open before done, due date ascending (none last), sort key, id. */
export function compareListOrder(a: Task, b: Task): number {
  const doneA = a.status === 'done' ? 1 : 0;
  const doneB = b.status === 'done' ? 1 : 0;
  if (doneA !== doneB) return doneA - doneB;
  if (a.due_date !== b.due_date) {
    if (a.due_date === null) return 1;
    if (b.due_date === null) return -1;
    return cmp(a.due_date, b.due_date);
  }
  return cmp(a.sort_key, b.sort_key) || cmp(a.id, b.id);
}

/** Done order: `completed_at` descending (none last), then id. */
export function compareDoneOrder(a: Task, b: Task): number {
  if (a.completed_at !== b.completed_at) {
    if (a.completed_at === null) return 1;
    if (b.completed_at === null) return -1;
    return cmp(b.completed_at, a.completed_at);
  }
  return cmp(a.id, b.id);
}

/** A list split into its main list and its done section. */
export interface ListParts {
  readonly main: readonly Task[];
  readonly done: readonly Task[];
}

/** The members of `key`, ordered and split: for `done` everything is the main
 *  list; elsewhere open tasks form the main list and done ones the done section. */
export function listParts(tasks: readonly Task[], key: ListKey, ctx: ListContext): ListParts {
  const listId = userListId(key);
  const members = listId === null ? tasks.filter((t) => inBuiltinList(t, key as BuiltinList, ctx)) : tasks.filter((t) => inUserList(t, listId, ctx));
  if (key === 'done') return { main: members.sort(compareDoneOrder), done: [] };
  const main: Task[] = [];
  const done: Task[] = [];
  for (const t of members) (t.status === 'done' ? done : main).push(t);
  return { main: main.sort(compareListOrder), done: done.sort(compareDoneOrder) };
}

/** User lists in tab order: not deleted, by sort key, name (locale), id. */
export function orderUserLists(lists: readonly TaskList[], locale?: string): TaskList[] {
  const names = new Intl.Collator(locale, { sensitivity: 'base' });
  return lists
    .filter((l) => !l.deleted_at)
    .sort((a, b) => cmp(a.sort_key, b.sort_key) || names.compare(a.name, b.name) || cmp(a.id, b.id));
}

/** Tab counts: built-in lists count their open members (`done` all its
 *  members); a user list counts its open top-level tasks. One pass. */
export function tabCounts(tasks: readonly Task[], lists: readonly TaskList[], ctx: ListContext): Map<ListKey, number> {
  const perList = new Map<string, number>(lists.map((l) => [l.id, 0]));
  const { weekEnd } = bounds(ctx);
  const { today, userId } = ctx;
  let nToday = 0;
  let nWeek = 0;
  let nLater = 0;
  let nAuto = 0;
  let nDone = 0;
  for (const t of tasks) {
    if (t.deleted_at || t.parent_task_id !== null) continue;
    const open = t.status !== 'done';
    if (open && t.list_id !== null) {
      const c = perList.get(t.list_id);
      if (c !== undefined) perList.set(t.list_id, c + 1);
    }
    if ((t.assignee_id ?? t.created_by) !== userId) continue;
    if (!open) {
      nDone++;
      continue;
    }
    if (AUTO_SOURCES.has(t.source)) nAuto++;
    const due = t.due_date;
    if (due !== null && due <= today) nToday++;
    else if (due !== null && due <= weekEnd) nWeek++;
    else nLater++;
  }
  const counts = new Map<ListKey, number>([
    ['today', nToday],
    ['week', nWeek],
    ['later', nLater],
    ['auto', nAuto],
    ['done', nDone],
  ]);
  for (const [id, n] of perList) counts.set(userListKey(id), n);
  return counts;
}

/** The due date a task created in the tab `key` starts with. */
export function defaultDueDate(key: ListKey, today: string): string | null {
  if (key === 'today') return today;
  if (key === 'week') return weekDefaultDate(today);
  return null;
}

/** Held positions: each held task is taken out of `main`/`done` and put back
 *  into the main list at the index it had when it was completed, in ascending
 *  index order, clamped to the list length. Held ids that are no longer
 *  members of the list are ignored. */
export function applyHolds(parts: ListParts, held: ReadonlyMap<string, number>): ListParts {
  if (held.size === 0) return parts;
  const byId = new Map<string, Task>();
  for (const t of parts.main) if (held.has(t.id)) byId.set(t.id, t);
  for (const t of parts.done) if (held.has(t.id)) byId.set(t.id, t);
  if (byId.size === 0) return parts;
  const main = parts.main.filter((t) => !byId.has(t.id));
  const done = parts.done.filter((t) => !byId.has(t.id));
  const order = [...byId.values()].sort((a, b) => held.get(a.id)! - held.get(b.id)!);
  for (const t of order) main.splice(Math.min(held.get(t.id)!, main.length), 0, t);
  return { main, done };
}
