import { describe, expect, it } from 'vitest';
import type { CalendarEvent, Connection } from '../../core/controller/serverData';
import type { Task } from '../../core/entities/types';
import { dayModels } from './model';

const CONN = {
  id: 'c1', provider: 'google', status: 'active', account_email: 'a@x.at', last_sync_at: null, last_error: null, tasks_account: false, blocks_target: false,
  calendar_selection: {}, calendars: [{ id: 'work', name: 'Arbeit', color: null, primary: true, default: true }],
} as unknown as Connection;
const event = (id: string, startsAt: string, over: Record<string, unknown> = {}) =>
  ({
    id, integration_id: 'c1', calendar_id: 'work', calendar_name: 'Arbeit', calendar_color: null, external_id: id, title: id,
    starts_at: startsAt, ends_at: new Date(Date.parse(startsAt) + 30 * 60_000).toISOString(), all_day: false, start_date: null, end_date: null,
    busy: true, location: null, meeting_url: null, html_link: null, ...over,
  }) as unknown as CalendarEvent;
const task = (id: string, dueTime: string) =>
  ({
    id, created_by: 'u1', assignee_id: null, project_id: null, list_id: null, parent_task_id: null, title: id, notes: null, status: 'todo', priority: 0,
    due_date: '2025-03-10', due_time: dueTime, duration_min: 30, recurrence_rule: null, source: 'manual', sort_key: 'a0', completed_at: null,
    created_at: '2025-01-01T00:00:00Z', deleted_at: null, field_clock: {},
  }) as unknown as Task;

const DAYS = ['2025-03-10', '2025-03-11'];
const EVENTS = [event('e1', '2025-03-10T08:00:00Z'), event('e2', '2025-03-11T09:00:00Z')];
const TASKS = [task('t1', '13:00')];
const ids = (ms: ReturnType<typeof dayModels>) => ms.map((m) => m.blocks.map((b) => `${b.id}@${b.start}`).join(' '));

describe('day models kept across renders', () => {
  it('hands out the same models for the same rows, also for a single day of them', () => {
    const first = dayModels(DAYS, EVENTS, [CONN], TASKS, 'u1', 'Europe/Vienna');
    const connections = [CONN];
    const a = dayModels(DAYS, EVENTS, connections, TASKS, 'u1', 'Europe/Vienna');
    expect(dayModels(DAYS, EVENTS, connections, TASKS, 'u1', 'Europe/Vienna')).toEqual(a);
    expect(dayModels(DAYS, EVENTS, connections, TASKS, 'u1', 'Europe/Vienna').every((m, i) => m === a[i])).toBe(true);
    expect(dayModels([DAYS[1]!], EVENTS, connections, TASKS, 'u1', 'Europe/Vienna')[0]).toBe(a[1]);
    expect(ids(first)).toEqual(['e1@540 t1@780', 'e2@600']);
  });

  // Each case changes one input against the same base rows; the models must
  // follow the change rather than come from the kept ones.
  const connections = [CONN];
  it.each([
    ['new tasks array', { tasks: [task('t1', '14:00')] }, ['e1@540 t1@840', 'e2@600']],
    ['new events array', { events: [event('e1', '2025-03-10T10:00:00Z')] }, ['e1@660 t1@780', '']],
    ['calendar hidden', { connections: [{ ...CONN, calendar_selection: { work: false } } as unknown as Connection] }, ['t1@780', '']],
    ['other time zone', { timeZone: 'Europe/London' }, ['e1@480 t1@780', 'e2@540']],
    ['other user', { userId: 'u2' }, ['e1@540', 'e2@600']],
  ] as const)('%s', (_name, change, expected) => {
    const base = dayModels(DAYS, EVENTS, connections, TASKS, 'u1', 'Europe/Vienna');
    const c = change as Partial<{ tasks: Task[]; events: CalendarEvent[]; connections: Connection[]; timeZone: string; userId: string }>;
    const next = dayModels(DAYS, c.events ?? EVENTS, c.connections ?? connections, c.tasks ?? TASKS, c.userId ?? 'u1', c.timeZone ?? 'Europe/Vienna');
    expect(ids(next)).toEqual(expected);
    expect(next[0]).not.toBe(base[0]);
    expect(ids(dayModels(DAYS, EVENTS, connections, TASKS, 'u1', 'Europe/Vienna'))).toEqual(['e1@540 t1@780', 'e2@600']);
  });
});
