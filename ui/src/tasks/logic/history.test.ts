import { describe, expect, it } from 'vitest';
import { historyKind } from './history';

const ID = 'T';
describe('history kinds', () => {
  it.each([
    ['task.create', {}, 'created'],
    ['subtask.create', { parent_task_id: ID }, 'subtaskAdded'],
    ['subtask.create', { parent_task_id: 'X' }, 'created'],
    ['task.complete', {}, 'completed'],
    ['task.reopen', {}, 'reopened'],
    ['task.delete', {}, 'deleted'],
    ['task.restore', {}, 'restored'],
    ['task.move', {}, 'moved'],
    ['task.update', { patch: { title: 'x' } }, 'title'],
    ['task.update', { patch: { status: 'todo', completed_at: null } }, 'status'],
    ['task.update', { patch: { due_date: 'x', due_time: null, duration_min: null } }, 'due'],
    ['task.update', { patch: { due_date: 'x', priority: 1 } }, 'changed'],
    ['task.update', { patch: { sort_key: 'a1' } }, 'changed'],
    ['task.update', { patch: {} }, 'changed'],
    ['task.assign', {}, 'changed'],
  ])('%s %o → %s', (action, payload, kind) => expect(historyKind({ action, payload }, ID)).toBe(kind));
});
