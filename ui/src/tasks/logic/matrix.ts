/** Eisenhower matrix rules: which quadrant a task is in, the quadrants'
 *  contents (with held tasks kept at the end of their former quadrant), and
 *  the patch that moves a task to another quadrant. */
import type { Task } from '../../core';
import { isMine } from '../../core';
import { addDays } from './calendar';
import type { ListContext } from './context';
import { compareListOrder } from './membership';
import type { TaskPatch } from './moves';

export const QUADRANTS = ['do', 'schedule', 'delegate', 'eliminate'] as const;
export type Quadrant = (typeof QUADRANTS)[number];

const URGENT: ReadonlySet<Quadrant> = new Set(['do', 'delegate']);
const IMPORTANT: ReadonlySet<Quadrant> = new Set(['do', 'schedule']);

/** Due on or before tomorrow. */
export function isUrgent(task: Pick<Task, 'due_date'>, today: string): boolean {
  return task.due_date !== null && task.due_date <= addDays(today, 1);
}

/** Priority 2 ("Mittel") or higher. */
export function isImportant(task: Pick<Task, 'priority'>): boolean {
  return task.priority >= 2;
}

export function quadrantOf(task: Pick<Task, 'due_date' | 'priority'>, today: string): Quadrant {
  const u = isUrgent(task, today);
  const i = isImportant(task);
  return u && i ? 'do' : i ? 'schedule' : u ? 'delegate' : 'eliminate';
}

/** Own, open, top-level, not deleted. */
export function isMatrixCandidate(task: Task, ctx: ListContext): boolean {
  return !task.deleted_at && task.parent_task_id === null && task.status !== 'done' && isMine(task, ctx.userId);
}

/** The four quadrants' tasks in the order of `today`. `held` maps each held
 *  task id to the quadrant it had before completion; such a task stays
 *  visible at the end of that quadrant until the hold ends. */
export function matrixQuadrants(
  tasks: readonly Task[],
  ctx: ListContext,
  held: ReadonlyMap<string, Quadrant> = new Map(),
): Record<Quadrant, Task[]> {
  const out: Record<Quadrant, Task[]> = { do: [], schedule: [], delegate: [], eliminate: [] };
  const heldTasks: Task[] = [];
  for (const t of tasks) {
    if (held.has(t.id)) {
      if (!t.deleted_at) heldTasks.push(t);
      continue;
    }
    if (isMatrixCandidate(t, ctx)) out[quadrantOf(t, ctx.today)].push(t);
  }
  for (const q of QUADRANTS) out[q].sort(compareListOrder);
  for (const t of heldTasks.sort(compareListOrder)) out[held.get(t.id)!].push(t);
  return out;
}

/** The "task.update" patch that moves `task` into `target`, or null when
 *  nothing would change. */
export function quadrantPatch(task: Task, target: Quadrant, today: string): TaskPatch | null {
  const patch: TaskPatch = {};
  const urgent = isUrgent(task, today);
  if (URGENT.has(target) && !urgent) patch.due_date = today;
  if (!URGENT.has(target) && urgent) patch.due_date = addDays(today, 2);
  const important = isImportant(task);
  if (IMPORTANT.has(target) && !important) patch.priority = 2;
  if (!IMPORTANT.has(target) && important) patch.priority = 1;
  return Object.keys(patch).length ? patch : null;
}
