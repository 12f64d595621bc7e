/** Small row builders for the task views' tests. */
import type { Client, Project, Task, TaskList } from '../../core';

export const ME = '00000000-0000-7000-8000-000000000001';
export const OTHER = '00000000-0000-7000-8000-000000000002';

let n = 0;
/** A stable, sortable uuid-shaped id for test rows. */
export function tid(i: number): string {
  return `00000000-0000-7000-8000-${String(i).padStart(12, '0')}`;
}

export function task(over: Partial<Task> = {}): Task {
  n++;
  return {
    id: tid(1000 + n),
    created_by: ME,
    assignee_id: null,
    project_id: null,
    list_id: null,
    parent_task_id: null,
    title: `Task ${n}`,
    notes: null,
    status: 'todo',
    priority: 0,
    due_date: null,
    due_time: null,
    duration_min: null,
    recurrence_rule: null,
    source: 'manual',
    sort_key: 'a0',
    completed_at: null,
    created_at: '2026-01-01T00:00:00.000Z',
    deleted_at: null,
    field_clock: {},
    ...over,
  } as Task;
}

export function project(over: Partial<Project> & { name: string }): Project {
  n++;
  return {
    id: tid(5000 + n),
    owner_id: ME,
    color: '#8FA8FF',
    target_date: null,
    status_override: null,
    template_key: null,
    client_id: null,
    archived_at: null,
    deleted_at: null,
    field_clock: {},
    ...over,
  } as Project;
}

export function list(over: Partial<TaskList> & { name: string }): TaskList {
  n++;
  return { id: tid(8000 + n), sort_key: 'a0', client_id: null, deleted_at: null, field_clock: {}, ...over } as TaskList;
}

export function client(over: Partial<Client> & { name: string }): Client {
  n++;
  return { id: tid(9000 + n), owner_id: ME, color: '#8FA8FF', notes: null, sort_key: 'a0', archived_at: null, deleted_at: null, field_clock: {}, ...over } as Client;
}
