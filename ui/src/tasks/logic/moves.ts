/** Move and reorder rules of the task lists: what a move to another list
 *  changes, and the new sort key of a reorder within a date group. Moves that
 *  would change nothing yield null and are never dispatched. */
import type { Task } from '../../core';
import { keyBetween } from '../../core';
import { weekDefaultDate } from './calendar';
import type { ListKey } from './membership';
import { userListId } from './membership';

/** The lists a task can be moved to: `today`, `week`, `later` or a user list. */
export type MoveTarget = 'today' | 'week' | 'later' | `list:${string}`;

export type TaskPatch = {
  -readonly [K in 'due_date' | 'due_time' | 'duration_min' | 'list_id' | 'priority']?: Task[K];
};

/** The "task.update" patch that moves `task` to `target`, or null when the
 *  move would change nothing (or the task cannot be moved: subtasks and done
 *  tasks stay where they are). */
export function movePatch(task: Task, target: MoveTarget | ListKey, today: string): TaskPatch | null {
  if (task.parent_task_id !== null || task.status === 'done') return null;
  const listId = userListId(target as ListKey);
  if (listId !== null) return task.list_id === listId ? null : { list_id: listId };
  switch (target) {
    case 'today':
      return task.due_date === today ? null : { due_date: today };
    case 'week': {
      const date = weekDefaultDate(today);
      if (date <= today || task.due_date === date) return null;
      return { due_date: date };
    }
    case 'later':
      return task.due_date === null ? null : { due_date: null, due_time: null };
    default:
      return null;
  }
}

/** The new sort key that puts `taskId` at index `index` of `main` (the main
 *  list as shown), or null when nothing would change: the task only moves
 *  among the tasks of its own due date, and only when the neighbouring keys
 *  leave room between them. */
export function reorderKey(main: readonly Task[], taskId: string, index: number): string | null {
  const task = main.find((t) => t.id === taskId);
  if (!task) return null;
  const without = main.filter((t) => t.id !== taskId);
  const siblings = without.filter((t) => t.due_date === task.due_date);
  const siblingIds = new Set(siblings.map((t) => t.id));
  let k = 0;
  for (let i = 0; i < Math.min(Math.max(index, 0), without.length); i++) if (siblingIds.has(without[i]!.id)) k++;
  const group = main.filter((t) => t.due_date === task.due_date);
  if (group.indexOf(task) === k) return null;
  const before = k > 0 ? siblings[k - 1]!.sort_key : null;
  const after = k < siblings.length ? siblings[k]!.sort_key : null;
  if (before !== null && after !== null && !(before < after)) return null;
  try {
    return keyBetween(before, after);
  } catch {
    return null;
  }
}

/** Whether "Nach oben" (-1) or "Nach unten" (+1) would do something for the
 *  task at `index` of `main`. */
export function canStep(main: readonly Task[], index: number, step: -1 | 1): boolean {
  const target = index + step;
  if (index < 0 || index >= main.length || target < 0 || target >= main.length) return false;
  return reorderKey(main, main[index]!.id, target) !== null;
}

/** The reorder index for a drop on the row at `rowIndex` of `main`: minus one
 *  when the dragged task was above that row, plus one when dropped after it. */
export function dropIndex(main: readonly Task[], draggedId: string, rowIndex: number, after: boolean): number {
  const from = main.findIndex((t) => t.id === draggedId);
  return rowIndex - (from !== -1 && from < rowIndex ? 1 : 0) + (after ? 1 : 0);
}
