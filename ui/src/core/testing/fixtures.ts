/** Test fixtures for the core: deterministic ids, time and a seeded replica.
 *  Imported by tests only. */
import type { ActionContext } from '../actions/types';
import { HybridClock } from '../clock/hlc';
import type { RawRow } from '../entities/types';
import type { Mutation } from '../mutations/types';
import type { LoadedData, LocalDb } from '../replica/localDb';
import { MemoryLocalDb } from '../replica/memoryLocalDb';
import { ReplicaStore } from '../replica/store';

/** A uuid whose last group is `n` in hex: handy, valid and readable. */
export function u(n: number): string {
  return `01900000-0000-7000-8000-${n.toString(16).padStart(12, '0')}`;
}

/** Ids handed out by `newId` in tests: 0190ffff-…-<n>. */
export function n(i: number): string {
  return `0190ffff-0000-7000-8000-${i.toString(16).padStart(12, '0')}`;
}

export const USER = u(0xa);
export const OTHER = u(0xb);
export const NOW_ISO = '2025-01-01T12:00:00.000Z';
export const NOW = Date.parse(NOW_ISO);

/** Deterministic random bytes: a counter spread over the bytes. */
/** A task row with every field present, as the backend sends it; `patch`
 *  overrides fields. */
export function backendTask(id: string, patch: Record<string, unknown> = {}): RawRow {
  return {
    id,
    created_by: USER,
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
    created_at: '2024-12-01T10:00:00.000Z',
    deleted_at: null,
    field_clock: { title: '1735000000000:0000:dev' },
    server_seq: 1,
    ...patch,
  };
}

export function countingRandom(seed = 1): (length: number) => Uint8Array {
  let c = seed;
  return (length) => {
    const out = new Uint8Array(length);
    for (let i = 0; i < length; i++) out[i] = (c * 131 + i * 17) & 0xff;
    c++;
    return out;
  };
}

/** A fake clock: `now()` returns `time.ms`; tests move it. */
export function fakeTime(ms = NOW) {
  const time = { ms };
  return { time, now: () => time.ms };
}

/** An action context over `store` with sequential ids n(1), n(2), … */
export function testContext(store: ReplicaStore, now = NOW, actor = 'user'): ActionContext {
  const clock = new HybridClock('test', () => now);
  let next = 1;
  return { userId: USER, actor, read: store, hlc: () => clock.tick(), newId: () => n(next++), now: () => now };
}

/** Ids of the seeded rows. */
export const S = {
  task: u(0x100),
  recurring: u(0x101),
  subtask: u(0x102),
  done: u(0x103),
  deletedTask: u(0x104),
  list: u(0x200),
  client: u(0x300),
  project: u(0x400),
  milestone: u(0x500),
  entryRunning: u(0x600),
  entryLate: u(0x601),
  entryEnded: u(0x602),
  note: u(0x700),
  invite: u(0x800),
  connection: u(0x900),
} as const;

/** A small replica covering every table the actions touch. */
export function seedRows(): Record<string, RawRow[]> {
  return {
    tasks: [
      {
        id: S.task,
        title: 'Angebot schreiben',
        status: 'todo',
        priority: 1,
        project_id: S.project,
        list_id: S.list,
        due_date: '2025-01-02',
        due_time: '09:00:00',
        created_by: USER,
        assignee_id: null,
        sort_key: 'a1',
      },
      {
        id: S.recurring,
        title: 'Wochenbericht',
        status: 'todo',
        priority: 0,
        due_date: '2025-01-08',
        recurrence_rule: 'FREQ=WEEKLY;BYDAY=MO,WE',
        created_by: USER,
        sort_key: 'a2',
      },
      { id: S.subtask, title: 'Teil', status: 'todo', parent_task_id: S.task, project_id: S.project, created_by: USER, sort_key: 'a0' },
      { id: S.done, title: 'Erledigt', status: 'done', completed_at: NOW_ISO, created_by: USER, sort_key: 'a3' },
      { id: S.deletedTask, title: 'Weg', status: 'todo', created_by: USER, deleted_at: '2024-12-01T00:00:00.000Z', sort_key: 'a4' },
    ],
    lists: [{ id: S.list, owner_id: USER, name: 'Privat', sort_key: 'a0', client_id: null }],
    clients: [{ id: S.client, owner_id: USER, name: 'Kunde', color: '#112233', notes: null, sort_key: 'a0', archived_at: null }],
    projects: [
      {
        id: S.project,
        owner_id: USER,
        name: 'Website',
        color: '#8FA8FF',
        target_date: null,
        status_override: null,
        template_key: 'empty',
        client_id: null,
        archived_at: null,
      },
    ],
    milestones: [{ id: S.milestone, project_id: S.project, title: 'Launch', due_date: '2025-02-01', done_at: null, sort_key: 'a0' }],
    time_entries: [
      { id: S.entryRunning, user_id: USER, task_id: S.task, started_at: '2025-01-01T08:00:00.000Z', ended_at: null },
      { id: S.entryLate, user_id: USER, task_id: S.task, started_at: '2025-01-01T13:00:00.000Z', ended_at: null },
      { id: S.entryEnded, user_id: USER, task_id: S.task, started_at: '2025-01-01T06:00:00.000Z', ended_at: '2025-01-01T07:00:00.000Z' },
    ],
    notes: [{ id: S.note, owner_id: USER, title: 'Idee', body: 'Text', project_id: S.project, client_id: null, pinned: false, archived_at: null, edited_at: NOW_ISO, created_at: NOW_ISO }],
    profiles: [
      {
        id: USER,
        display_name: 'Lena',
        locale: 'de',
        timezone: 'Europe/Berlin',
        dock_side: 'right',
        settings: { theme: 'light', custom: 1 },
        analytics_opt_in: false,
        onboarding_done: true,
      },
    ],
  };
}

/** A store holding `seedRows()`. */
export function seededStore(now = NOW): ReplicaStore {
  const store = new ReplicaStore(() => now);
  for (const [table, rows] of Object.entries(seedRows())) store.replace(table, rows);
  return store;
}

export interface DbCall {
  readonly op: string;
  readonly args: unknown[];
}

/** A MemoryLocalDb that records every call, can fail chosen operations and
 *  can hold writes until released. */
export class RecordingDb implements LocalDb {
  readonly inner = new MemoryLocalDb();
  readonly calls: DbCall[] = [];
  failing = new Set<string>();

  private async run<T>(op: string, args: unknown[], fn: () => Promise<T>): Promise<T> {
    this.calls.push({ op, args: JSON.parse(JSON.stringify(args)) as unknown[] });
    await Promise.resolve();
    if (this.failing.has(op)) throw new Error(`${op} failed`);
    return fn();
  }

  load(): Promise<LoadedData> {
    return this.run('load', [], () => this.inner.load());
  }
  saveRows(table: string, rows: readonly unknown[]): Promise<void> {
    return this.run('saveRows', [table, rows], () => this.inner.saveRows(table, rows));
  }
  deleteRows(table: string, ids: readonly string[]): Promise<void> {
    return this.run('deleteRows', [table, ids], () => this.inner.deleteRows(table, ids));
  }
  replaceTable(table: string, rows: readonly unknown[]): Promise<void> {
    return this.run('replaceTable', [table, rows], () => this.inner.replaceTable(table, rows));
  }
  saveOutbox(mutations: readonly Mutation[]): Promise<void> {
    return this.run('saveOutbox', [mutations], () => this.inner.saveOutbox(mutations));
  }
  setCursor(cursor: number | null): Promise<void> {
    return this.run('setCursor', [cursor], () => this.inner.setCursor(cursor));
  }
  reset(userId: string | null): Promise<void> {
    return this.run('reset', [userId], () => this.inner.reset(userId));
  }

  ops(): string[] {
    return this.calls.map((c) => (c.op === 'saveRows' || c.op === 'deleteRows' ? `${c.op}:${String(c.args[0])}` : c.op));
  }
}

/** Live rows of every table without clocks, null and absent treated alike:
 *  what a user can see of the replica. */
export function liveSnapshot(store: ReplicaStore): Record<string, Record<string, unknown>[]> {
  const out: Record<string, Record<string, unknown>[]> = {};
  for (const table of store.tableNames().sort()) {
    out[table] = store
      .all(table)
      .map((row) => {
        const clean: Record<string, unknown> = {};
        for (const [k, v] of Object.entries(row)) if (k !== 'field_clock' && v !== null && v !== undefined) clean[k] = v;
        // Times of day are "HH:MM" to every reader; the backend may add seconds.
        if (table === 'tasks' && typeof clean.due_time === 'string') clean.due_time = clean.due_time.slice(0, 5);
        return clean;
      })
      .sort((a, b) => String(a.id).localeCompare(String(b.id)));
  }
  return out;
}
