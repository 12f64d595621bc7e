import { describe, expect, it } from 'vitest';
import {
  normaliseClient,
  normaliseList,
  normaliseMilestone,
  normaliseNote,
  normaliseProject,
  normaliseTask,
  normaliseTimeEntry,
} from './normalise';

const NOW = '2025-01-01T12:00:00.000Z';
const ID = '01900000-0000-7000-8000-000000000001';
const U = '01900000-0000-7000-8000-0000000000aa';
const P = '01900000-0000-7000-8000-0000000000bb';

describe('normaliseTask', () => {
  it('fills every absent field with its default and passes no unknown field', () => {
    expect(normaliseTask({ id: ID, title: 'T', extra: 1 }, NOW)).toEqual({
      id: ID,
      created_by: null,
      assignee_id: null,
      project_id: null,
      list_id: null,
      parent_task_id: null,
      title: 'T',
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
      created_at: NOW,
      deleted_at: null,
      field_clock: {},
    });
  });

  it('cuts a backend time with seconds to HH:MM and keeps server_seq, source_ref and the series origin', () => {
    const t = normaliseTask(
      {
        id: ID,
        title: 'T',
        due_date: '2025-01-02',
        due_time: '14:30:00',
        server_seq: 12,
        source_ref: { note_id: U },
        recurrence_origin_id: P,
        field_clock: { title: '0000000000001:0000:a' },
      },
      NOW,
    );
    expect(t?.due_time).toBe('14:30');
    expect(t?.server_seq).toBe(12);
    expect(t?.source_ref).toEqual({ note_id: U });
    expect(t?.recurrence_origin_id).toBe(P);
  });

  const DROPPED: [string, Record<string, unknown>][] = [
    ['deleted', { deleted_at: '2025-01-01T00:00:00Z' }],
    ['unknown status', { status: 'blocked' }],
    ['unknown source', { source: 'fax' }],
    ['title not text', { title: 5 }],
    ['bad due date', { due_date: '2025-1-2' }],
    ['bad time', { due_time: '25:00' }],
    ['priority out of range', { priority: 4 }],
    ['fractional duration', { duration_min: 2.5 }],
    ['bad sort key', { sort_key: 'a00' }],
    ['id not a uuid', { id: 'task-1' }],
    ['bad timestamp', { completed_at: 'yesterday' }],
    ['field_clock not an object', { field_clock: 'x' }],
    ['source_ref not an object', { source_ref: 'note' }],
    ['server_seq not a number', { server_seq: '7' }],
    ['bad series origin', { recurrence_origin_id: 'first' }],
  ];

  it.each(DROPPED)('drops a row with %s', (_label, patch) => {
    expect(normaliseTask({ id: ID, title: 'T', ...patch }, NOW)).toBeNull();
  });

  it.each(DROPPED)('drops a row of the normalised shape with %s', (_label, patch) => {
    expect(normaliseTask({ ...fullTask(), ...patch }, NOW)).toBeNull();
  });

  it('reads a time of reading given as a function only when a default needs it', () => {
    const calls: string[] = [];
    const reading = () => {
      calls.push('read');
      return NOW;
    };
    expect(normaliseTask({ id: ID, title: 'T', created_at: '2024-12-01T10:00:00.000Z' }, reading)?.created_at).toBe('2024-12-01T10:00:00.000Z');
    expect(calls).toEqual([]);
    expect(normaliseTask({ id: ID, title: 'T' }, reading)?.created_at).toBe(NOW);
    expect(normaliseNote({ id: ID, owner_id: U }, reading)).toMatchObject({ created_at: NOW, edited_at: NOW });
    expect(calls).toHaveLength(3);
  });

  it('drops non-objects', () => {
    for (const raw of [null, 5, 'x', [], undefined]) expect(normaliseTask(raw, NOW)).toBeNull();
  });
});

const CLOCK = Object.freeze({ title: '1735000000000:0000:dev' });

/** A task row with every field present and a frozen clock, as the replica
 *  stores rows from the backend. */
function fullTask(): Record<string, unknown> {
  return {
    id: ID,
    created_by: U,
    assignee_id: null,
    project_id: P,
    list_id: null,
    parent_task_id: null,
    title: 'T',
    notes: 'N',
    status: 'doing',
    priority: 2,
    due_date: '2025-01-02',
    due_time: '09:30',
    duration_min: 30,
    recurrence_rule: null,
    source: 'manual',
    sort_key: 'a1',
    completed_at: null,
    created_at: '2024-12-01T10:00:00.000Z',
    deleted_at: null,
    field_clock: CLOCK,
    server_seq: 7,
  };
}

describe('normaliseTask on a row that already has the normalised shape', () => {
  it.each<[string, Record<string, unknown>]>([
    ['with server_seq', {}],
    ['without server_seq', { server_seq: undefined }],
    ['with a series origin', { recurrence_origin_id: P }],
  ])('returns the row itself (%s)', (_label, patch) => {
    const row: Record<string, unknown> = { ...fullTask(), ...patch };
    if (row.server_seq === undefined) delete row.server_seq;
    expect(normaliseTask(row, NOW)).toBe(row);
  });

  // Each change makes the row differ from its normalised form; the result is
  // then a new object with the normalised values and only the known fields.
  it.each<[string, (r: Record<string, unknown>) => void, Record<string, unknown>]>([
    ['a field is absent', (r) => delete r.notes, { notes: null }],
    ['a defaulted field is absent', (r) => delete r.created_at, { created_at: NOW }],
    ['the sort key is null', (r) => (r.sort_key = null), { sort_key: 'a0' }],
    ['deleted_at is absent', (r) => delete r.deleted_at, {}],
    ['an unknown field is present', (r) => (r.extra = 1), {}],
    ['the time has seconds', (r) => (r.due_time = '09:30:00'), { due_time: '09:30' }],
    ['the clock is not frozen', (r) => (r.field_clock = { title: CLOCK.title }), {}],
    ['server_seq is null', (r) => (r.server_seq = null), { server_seq: undefined }],
    ['the series origin is null', (r) => (r.recurrence_origin_id = null), {}],
    ['a field is undefined', (r) => (r.notes = undefined), { notes: null }],
    ['source_ref is present', (r) => (r.source_ref = { note_id: U }), { source_ref: { note_id: U } }],
  ])('builds a new row when %s', (_label, change, expected) => {
    const row = fullTask();
    change(row);
    const t = normaliseTask(row, NOW);
    expect(t).not.toBe(row);
    const want: Record<string, unknown> = { ...fullTask(), ...expected };
    for (const k of Object.keys(want)) if (want[k] === undefined) delete want[k];
    expect(t).toStrictEqual(want);
    expect(Object.isFrozen(t!.field_clock)).toBe(true);
    if (t!.source_ref) expect(Object.isFrozen(t!.source_ref)).toBe(true);
  });
});

describe('other tables', () => {
  it('fills project defaults and drops an unknown status_override', () => {
    expect(normaliseProject({ id: ID, owner_id: U, name: 'P' }, NOW)).toMatchObject({
      color: '#8FA8FF',
      target_date: null,
      status_override: null,
      template_key: null,
      client_id: null,
      archived_at: null,
    });
    expect(normaliseProject({ id: ID, owner_id: U, name: 'P', status_override: 'green' }, NOW)).toBeNull();
    expect(normaliseProject({ id: ID, owner_id: U, name: 'P', color: 'red' }, NOW)).toBeNull();
  });

  it('shows a list without owner_id and drops one with a non-text name', () => {
    const list = normaliseList({ id: ID, name: 'Inbox' }, NOW);
    expect(list).toEqual({ id: ID, name: 'Inbox', sort_key: 'a0', client_id: null, deleted_at: null, field_clock: {} });
    expect(normaliseList({ id: ID, name: 42 }, NOW)).toBeNull();
  });

  it('fills client, milestone, note and time-entry defaults', () => {
    expect(normaliseClient({ id: ID, owner_id: U, name: 'C' }, NOW)).toMatchObject({ color: '#8FA8FF', notes: null, sort_key: 'a0' });
    expect(normaliseMilestone({ id: ID, project_id: P, title: 'M' }, NOW)).toMatchObject({ due_date: null, done_at: null, sort_key: 'a0' });
    expect(normaliseNote({ id: ID, owner_id: U }, NOW)).toMatchObject({
      title: '',
      body: '',
      pinned: false,
      edited_at: NOW,
      created_at: NOW,
      project_id: null,
      client_id: null,
    });
    expect(normaliseTimeEntry({ id: ID, user_id: U, task_id: P, started_at: NOW }, NOW)).toMatchObject({ ended_at: null });
    expect(normaliseTimeEntry({ id: ID, user_id: U, task_id: P }, NOW)).toBeNull();
  });
});
