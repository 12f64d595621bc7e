import { describe, expect, it } from 'vitest';
import { NOW, NOW_ISO, OTHER, USER, backendTask, seedRows, u } from '../testing/fixtures';
import { ReplicaStore } from '../replica/store';
import { ViewStateBuilder, buildViewState } from './viewState';

const EXTRA = { online: true, pending: 0, server: { notifications: [], connections: [], events: [] } };
const H1 = '1735000000000:0000:dev';
const H2 = '1735000000001:0000:dev';

function store(): ReplicaStore {
  const s = new ReplicaStore(() => NOW);
  for (const [table, rows] of Object.entries(seedRows())) s.replace(table, rows);
  return s;
}

const fullTask = backendTask(u(0x1000), { title: 'Vom Server', sort_key: 'a5', created_at: NOW_ISO, server_seq: 4 });

describe('ViewStateBuilder', () => {
  it('publishes the typed rows the store checked, without copying them', () => {
    const s = store();
    s.put('tasks', fullTask);
    const first = buildViewState(s, USER, EXTRA)!;
    const again = new ViewStateBuilder().build(s, USER, EXTRA)!;
    expect(first.tasks.find((t) => t.id === fullTask.id)).toBe(s.peek('tasks', fullTask.id));
    expect(again.tasks).toHaveLength(first.tasks.length);
    again.tasks.forEach((t, i) => expect(t).toBe(first.tasks[i]));
    expect(Object.isFrozen(first)).toBe(true);
    for (const list of [first.tasks, first.projects, first.milestones, first.clients, first.lists, first.timeEntries, first.notes]) {
      expect(Object.isFrozen(list)).toBe(true);
    }
  });

  it('leaves out deleted and invalid rows, and shows a row once a change makes it valid', () => {
    const s = store();
    s.put('tasks', { id: u(0x1001), title: 'Kaputt', status: 'blocked', field_clock: { status: H1 } });
    const builder = new ViewStateBuilder();
    const ids = () => builder.build(s, USER, EXTRA)!.tasks.map((t) => t.id);
    const before = ids();
    expect(before).not.toContain(u(0x1001));
    expect(before).not.toContain(seedRows().tasks!.find((t) => t.deleted_at)!.id);

    s.apply({ ops: [{ table: 'tasks', id: u(0x1001), kind: 'update', values: { status: 'doing' }, hlc: H2 }] });
    expect(ids()).toEqual([...before, u(0x1001)]);
  });

  it('keeps only the user’s own time entries and notes, per user', () => {
    const s = store();
    s.put('time_entries', { id: u(0x1002), user_id: OTHER, task_id: u(0x100), started_at: NOW_ISO });
    s.put('notes', { id: u(0x1003), owner_id: OTHER, title: 'Fremd' });
    const builder = new ViewStateBuilder();
    const mine = builder.build(s, USER, EXTRA)!;
    expect(mine.timeEntries.map((e) => e.user_id)).not.toContain(OTHER);
    expect(mine.notes.map((n) => n.owner_id)).not.toContain(OTHER);
    s.put('profiles', { ...seedRows().profiles![0]!, id: OTHER });
    const theirs = builder.build(s, OTHER, EXTRA)!;
    expect(theirs.timeEntries.map((e) => e.id)).toEqual([u(0x1002)]);
    expect(theirs.notes.map((n) => n.id)).toEqual([u(0x1003)]);
  });

  it('gives nothing while the user has no valid profile', () => {
    const s = store();
    expect(buildViewState(s, OTHER, EXTRA)).toBeNull();
    s.put('profiles', { id: USER, display_name: 5 });
    expect(buildViewState(s, USER, EXTRA)).toBeNull();
  });
});
