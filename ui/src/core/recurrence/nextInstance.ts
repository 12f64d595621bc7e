/** The next instance of a completed recurring task (used by task.complete). */
import { recurrenceInstanceId } from '../clock/ids';
import type { PlannedOp } from '../mutations/types';
import type { ActionContext } from '../actions/types';
import { nextDueDate } from './nextDate';

export interface NextInstance {
  readonly id: string;
  readonly values: Record<string, unknown>;
  /** Restore (when that id is in the replica and deleted) and update, or one insert. */
  readonly ops: PlannedOp[];
}

const COPIED_FIELDS = [
  'title',
  'notes',
  'priority',
  'project_id',
  'list_id',
  'assignee_id',
  'due_time',
  'duration_min',
  'recurrence_rule',
  'sort_key',
] as const;

/** The next instance of task `taskId`, or null when there is none: the task
 *  must be in the replica, live, not done, not a subtask, and have a rule and
 *  a due date that yield a next date. Its id is derived from the series origin
 *  and the next date, so every device (and a repeated completion) lands on
 *  the same row. */
export function nextInstance(ctx: ActionContext, taskId: string): NextInstance | null {
  const task = ctx.read.get('tasks', taskId);
  if (!task) return null;
  // A deleted task cannot be completed (the update is ignored), so it must not
  // spawn a successor either.
  if (task.deleted_at !== undefined && task.deleted_at !== null) return null;
  if (task.status === 'done') return null;
  if (task.parent_task_id !== undefined && task.parent_task_id !== null) return null;
  if (typeof task.recurrence_rule !== 'string' || !task.recurrence_rule) return null;
  if (typeof task.due_date !== 'string') return null;
  const next = nextDueDate(task.recurrence_rule, task.due_date);
  if (!next) return null;
  const origin = typeof task.recurrence_origin_id === 'string' ? task.recurrence_origin_id : taskId;
  const id = recurrenceInstanceId(origin, next);
  const values: Record<string, unknown> = {};
  for (const field of COPIED_FIELDS) if (task[field] !== undefined) values[field] = task[field];
  if (typeof values.due_time === 'string') values.due_time = values.due_time.slice(0, 5);
  values.status = 'todo';
  values.source = 'manual';
  values.created_by = ctx.userId;
  values.due_date = next;
  values.recurrence_origin_id = origin;
  const existing = ctx.read.get('tasks', id);
  const deleted = existing !== undefined && existing.deleted_at !== undefined && existing.deleted_at !== null;
  const ops: PlannedOp[] = deleted
    ? [
        { table: 'tasks', id, kind: 'restore', values: {} },
        { table: 'tasks', id, kind: 'update', values },
      ]
    : [{ table: 'tasks', id, kind: 'insert', values }];
  return { id, values, ops };
}
