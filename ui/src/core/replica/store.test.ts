import { describe, expect, it } from 'vitest';
import { normaliseTask } from '../entities/normalise';
import type { RawRow } from '../entities/types';
import type { Operation } from '../mutations/types';
import { NOW, NOW_ISO, USER, backendTask, fakeTime, u } from '../testing/fixtures';
import { ReplicaStore } from './store';

const H1 = '1735000000000:0000:dev';
const H2 = '1735000000001:0000:dev';
const H3 = '1735000000002:0000:dev';

function op(kind: Operation['kind'], id: string, values: Record<string, unknown>, hlc: string, table = 'tasks'): Operation {
  return { table, id, kind, values, hlc };
}

const ids = (store: ReplicaStore) => [...store.checkedRows('tasks')].map((t) => t?.id ?? null);

describe('checked rows', () => {
  it('keep an invalid row stored but unlisted until a change makes it valid', () => {
    const store = new ReplicaStore(() => NOW);
    store.put('tasks', { id: u(1), title: 'T', status: 'blocked', field_clock: { status: H1 } });
    expect(store.get('tasks', u(1))).toMatchObject({ status: 'blocked' });
    expect([...store.checkedRows('tasks')]).toEqual([null]);

    store.apply({ ops: [op('update', u(1), { status: 'doing' }, H2)] });
    expect([...store.checkedRows('tasks')]).toEqual([normaliseTask(store.peek('tasks', u(1)), NOW_ISO)]);
    expect([...store.checkedRows('tasks')][0]).toMatchObject({ id: u(1), status: 'doing' });
  });

  it('follow deletes, restores and removals, in the order of the stored rows', () => {
    const store = new ReplicaStore(() => NOW);
    store.replace('tasks', [backendTask(u(1)), backendTask(u(2)), backendTask(u(3))]);
    expect(ids(store)).toEqual([u(1), u(2), u(3)]);

    store.apply({ ops: [op('delete', u(2), {}, H2)] });
    expect(ids(store)).toEqual([u(1), null, u(3)]);
    store.apply({ ops: [op('restore', u(2), {}, H3)] });
    expect(ids(store)).toEqual([u(1), u(2), u(3)]);

    store.remove('tasks', [u(1)]);
    store.put('tasks', backendTask(u(1), { title: 'again' }));
    expect(ids(store)).toEqual([u(2), u(3), u(1)]);
    expect([...store.scan('tasks')].map((r) => r.id)).toEqual([u(2), u(3), u(1)]);

    store.replace('tasks', [backendTask(u(4))]);
    expect(ids(store)).toEqual([u(4)]);
  });

  it('an insert into an empty table is listed', () => {
    const store = new ReplicaStore(() => NOW);
    store.apply({ ops: [op('insert', u(9), { title: 'Neu', created_by: USER, created_at: NOW_ISO }, H1)] });
    expect([...store.checkedRows('tasks')]).toEqual([expect.objectContaining({ id: u(9), title: 'Neu', status: 'todo', sort_key: 'a0' })]);
  });

  it('a stored task of the typed shape is its own typed row; one that is not gets a separate one', () => {
    const store = new ReplicaStore(() => NOW);
    store.replace('tasks', [backendTask(u(1)), backendTask(u(2), { due_time: '14:30:00', due_date: '2025-01-02' })]);
    const [same, rebuilt] = [...store.checkedRows('tasks')];
    expect(same).toBe(store.peek('tasks', u(1)));
    expect(rebuilt).not.toBe(store.peek('tasks', u(2)));
    expect(rebuilt?.due_time).toBe('14:30');
    // The stored row itself is what the backend sent.
    expect(store.get('tasks', u(2))?.due_time).toBe('14:30:00');
  });

  it('fill "time of reading" defaults with the time the row entered the store', () => {
    const { time, now } = fakeTime();
    const store = new ReplicaStore(now);
    store.put('notes', { id: u(5), owner_id: USER, title: 'N' });
    time.ms += 60_000;
    store.put('tasks', { id: u(6), title: 'T' });
    time.ms += 60_000;
    expect([...store.checkedRows('notes')][0]).toMatchObject({ created_at: NOW_ISO, edited_at: NOW_ISO });
    expect([...store.checkedRows('tasks')][0]?.created_at).toBe(new Date(NOW + 60_000).toISOString());
    // The stored rows keep their absent fields absent.
    expect(store.get('tasks', u(6))).not.toHaveProperty('created_at');
  });

  it.each([
    ['projects', { id: u(1), owner_id: USER, name: 'P', color: 'red' }, { id: u(2), owner_id: USER, name: 'P' }],
    ['clients', { id: u(1), owner_id: USER, name: 5 }, { id: u(2), owner_id: USER, name: 'C' }],
    ['milestones', { id: u(1), title: 'M' }, { id: u(2), project_id: u(9), title: 'M' }],
    ['lists', { id: u(1), name: 42 }, { id: u(2), name: 'Inbox' }],
    ['time_entries', { id: u(1), user_id: USER, task_id: u(9) }, { id: u(2), user_id: USER, task_id: u(9), started_at: NOW_ISO }],
    ['notes', { id: u(1), owner_id: USER, pinned: 'yes' }, { id: u(2), owner_id: USER }],
  ] as const)('in %s drop the invalid row and keep the valid one', (table, invalid, valid) => {
    const store = new ReplicaStore(() => NOW);
    store.replace(table, [invalid, valid]);
    const checked = [...store.checkedRows(table)];
    expect(checked[0]).toBeNull();
    expect(checked[1]).toMatchObject({ id: u(2), deleted_at: null });
    expect(store.all(table)).toHaveLength(2);
  });

  it('exist only for the listed tables; other tables are stored as they are', () => {
    const store = new ReplicaStore(() => NOW);
    store.put('profiles', { id: USER, display_name: 'X' });
    store.put('elsewhere', { id: u(1) });
    expect([...store.checkedRows('tasks')]).toEqual([]);
    expect(store.get('profiles', USER)).toEqual({ id: USER, display_name: 'X' });
    expect(store.tableNames().sort()).toEqual(['elsewhere', 'profiles']);
  });

  it('are not changed by a later change of the row handed in', () => {
    const store = new ReplicaStore(() => NOW);
    const row = backendTask(u(1));
    store.put('tasks', row);
    row.title = 'changed outside';
    (row.field_clock as Record<string, string>).title = H3;
    expect([...store.checkedRows('tasks')][0]).toMatchObject({ title: 'T', field_clock: { title: H1 } });
  });
});
