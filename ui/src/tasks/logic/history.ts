/** Kinds of history entries of a task, as text keys below `tasks.history.`. */

export interface HistoryEntry {
  readonly actor: 'user' | 'ai' | 'agent' | 'system' | 'meeting';
  readonly action: string;
  readonly payload: Readonly<Record<string, unknown>>;
  readonly created_at: string;
  readonly undone_at: string | null;
}

const FIELD_CATEGORY: Readonly<Record<string, string>> = {
  title: 'title',
  notes: 'notes',
  status: 'status',
  completed_at: 'status',
  priority: 'priority',
  due_date: 'due',
  due_time: 'due',
  duration_min: 'due',
  recurrence_rule: 'repeat',
  project_id: 'project',
  list_id: 'list',
  assignee_id: 'assignee',
};

const ACTION_KIND: Readonly<Record<string, string>> = {
  'task.create': 'created',
  'task.complete': 'completed',
  'task.reopen': 'reopened',
  'task.delete': 'deleted',
  'task.restore': 'restored',
  'task.move': 'moved',
};

/** Every kind `historyKind` can answer: each has a text in both languages. */
export const HISTORY_KINDS: readonly string[] = [
  ...new Set([...Object.values(ACTION_KIND), 'subtaskAdded', ...Object.values(FIELD_CATEGORY), 'changed']),
];

/** The kind of `entry` seen from the task `taskId`: a fixed kind per action,
 *  "subtaskAdded" for a subtask created under this task, and for updates the
 *  one category of all changed fields ("title", "due" …), else "changed". */
export function historyKind(entry: Pick<HistoryEntry, 'action' | 'payload'>, taskId: string): string {
  const fixed = ACTION_KIND[entry.action];
  if (fixed) return fixed;
  if (entry.action === 'subtask.create') return entry.payload.parent_task_id === taskId ? 'subtaskAdded' : 'created';
  if (entry.action === 'task.update') {
    const patch = entry.payload.patch;
    if (!patch || typeof patch !== 'object') return 'changed';
    const categories = new Set(Object.keys(patch).map((f) => FIELD_CATEGORY[f] ?? 'other'));
    if (categories.size === 1) {
      const [only] = categories;
      if (only !== undefined && only !== 'other') return only;
    }
  }
  return 'changed';
}
