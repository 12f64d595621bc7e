/** Core benchmarks: one task.create dispatch (build, replica apply, listener
 *  notification), the view state over 10,000 tasks, 200 projects and 50
 *  lists, and the local load of those rows that precedes the first view
 *  state, each beside a naive loop of the same size measured in the same run. */
import { expect, test } from 'vitest';
import { DataController, MemoryLocalDb, SyncEngine, ViewStateBuilder, type LocalDb, type SessionSource } from '../../src/core';
import { USER, benchRows } from './data';
import { medianMs, report } from './measure';

const TASKS = 10_000;
const PROJECTS = 200;
const LISTS = 50;

const session: SessionSource = {
  getState: () => ({ status: 'signedIn' }),
  subscribe: () => () => {},
  userId: () => USER,
  accessToken: () => 'token',
};

/** A host database that answers at once and keeps nothing, so the figures
 *  show the core's own cost (the real host write is asynchronous anyway). */
const quietDb: LocalDb = {
  load: () => new MemoryLocalDb().load(),
  saveRows: () => Promise.resolve(),
  deleteRows: () => Promise.resolve(),
  replaceTable: () => Promise.resolve(),
  saveOutbox: () => Promise.resolve(),
  setCursor: () => Promise.resolve(),
  reset: () => Promise.resolve(),
};

async function readyController(): Promise<DataController> {
  const c = new DataController({ session, db: quietDb, log: () => {} });
  c.start();
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  const engine = c.engine()!;
  for (const [table, rows] of Object.entries(benchRows(TASKS, PROJECTS, LISTS))) engine.receiveMany(table, rows);
  await engine.whenWritten();
  expect(c.getState().status).toBe('ready');
  return c;
}

/** The same amount of plain work: spread a row-sized object, push it, call a listener. */
function naiveDispatchBaseline(): number {
  const sink: object[] = [];
  let notified = 0;
  const listener = () => {
    notified++;
  };
  const template = { status: 'todo', priority: 0, title: 'Neue Aufgabe', created_by: USER, sort_key: 'a0' };
  const t = medianMs(() => {
    sink.push({ ...template, id: String(sink.length), field_clock: { title: 'x' } });
    listener();
  }, 2000);
  expect(notified).toBeGreaterThan(0);
  return t;
}

/** Spreads every row of the same tables into new arrays. */
function naiveViewBaseline(rows: Record<string, object[]>): number {
  return medianMs(() => {
    const out: Record<string, object[]> = {};
    for (const [table, list] of Object.entries(rows)) {
      const copy: object[] = [];
      for (const r of list) copy.push({ ...r });
      out[table] = copy;
    }
    expect(out.tasks!.length).toBe(TASKS);
  }, 50);
}

test('dispatch of one task.create', async () => {
  const c = await readyController();
  let notified = 0;
  c.subscribe(() => notified++);
  const engine = c.engine()!;
  let n = 0;
  const median = medianMs(
    () => {
      c.dispatch('task.create', { title: `Neue Aufgabe ${n++}`, due_date: '2025-01-02' });
    },
    2000,
    200,
    () => {
      // Keep the outbox at a realistic size: the push would empty it.
      if (engine.pendingCount() >= 50) engine.acknowledge(engine.pendingMutations().map((m) => m.client_id));
    },
  );
  expect(notified).toBeGreaterThan(0);
  report('core.dispatch_task_create', median, naiveDispatchBaseline());
});

test('view state with 10,000 tasks, 200 projects and 50 lists', async () => {
  const c = await readyController();
  const engine = c.engine()!;
  const rows = benchRows(TASKS, PROJECTS, LISTS);
  const baseline = naiveViewBaseline(rows as unknown as Record<string, object[]>);
  const extra = { online: true, pending: 0, server: { notifications: [], connections: [], events: [] } };

  // Cold: a fresh builder normalises every row.
  const cold = medianMs(() => {
    const s = new ViewStateBuilder().build(engine.store, USER, extra);
    expect(s!.tasks.length).toBeGreaterThan(9000);
  }, 30, 5);
  report('core.view_state_build_10k', cold, baseline);

  // Warm: the controller's rebuild after one dispatch (the common case).
  let n = 0;
  const warm = medianMs(
    () => {
      const s = c.getState();
      expect(s.status).toBe('ready');
    },
    200,
    20,
    () => {
      c.dispatch('task.update', { id: rows.tasks![(n++ * 17) % TASKS]!.id, patch: { title: `T${n}` } });
    },
  );
  report('core.view_state_rebuild_after_dispatch_10k', warm, baseline);
});

test('local load of 10,000 tasks, 200 projects and 50 lists, then the first view state', () => {
  const rows = benchRows(TASKS, PROJECTS, LISTS);
  const baseline = naiveViewBaseline(rows as unknown as Record<string, object[]>);
  const extra = { online: true, pending: 0, server: { notifications: [], connections: [], events: [] } };
  // What the start of a session does with the rows the host loaded: a fresh
  // engine restores them (clocks, copies into the replica, each row checked)
  // and the first view state is built from the replica.
  const median = medianMs(() => {
    const engine = new SyncEngine({ userId: USER, log: () => {} });
    engine.restore({ rows, outbox: [], cursor: null, userId: USER });
    const s = new ViewStateBuilder().build(engine.store, USER, extra);
    expect(s!.tasks.length).toBeGreaterThan(9000);
    engine.close();
  }, 30, 5);
  report('core.load_then_view_state_10k', median, baseline);
});
