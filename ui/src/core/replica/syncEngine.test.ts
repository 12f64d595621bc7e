import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import { formatHlc, isHlc } from '../clock/hlc';
import { uuidv5 } from '../clock/ids';
import type { RawRow } from '../entities/types';
import { ActionInputError, CoreError, OnlineOnlyError, NotOnlineActionError, SessionEndedError } from '../errors';
import type { Mutation } from '../mutations/types';
import { NOW, OTHER, RecordingDb, S, USER, countingRandom, liveSnapshot, seedRows, u } from '../testing/fixtures';
import { PLAN_CASES } from '../testing/planCases';
import { isOnlineAction } from '../actions/catalogue';
import type { LoadedData } from './localDb';
import { SyncEngine, WRITE_FAILED } from './syncEngine';

class SpyEngine extends SyncEngine {
  pushes = 0;
  protected override requestPush(): void {
    this.pushes++;
  }
}

function setup(options: { rows?: Record<string, RawRow[]>; outbox?: unknown[]; now?: () => number } = {}) {
  const db = new RecordingDb();
  const log = vi.fn();
  const engine = new SpyEngine({
    userId: USER,
    db,
    now: options.now ?? (() => NOW),
    random: countingRandom(),
    nodeId: 'dev1',
    log,
  });
  const data: LoadedData = { rows: options.rows ?? seedRows(), outbox: options.outbox ?? [], cursor: null, userId: USER };
  engine.restore(data);
  return { engine, db, log };
}

describe('dispatch then undo restores the replica', () => {
  const undoable = PLAN_CASES.filter(
    (c) =>
      !isOnlineAction(c.action) &&
      c.inverse !== null &&
      // Discarding a timer resumes others; its inverse only restores the
      // discarded entry, so that undo is deliberately partial.
      c.action !== 'time.discard',
  );
  it.each(undoable.map((c) => [c.label ? `${c.action} (${c.label})` : c.action, c] as const))('%s', async (_name, c) => {
    const { engine, db } = setup();
    // A restore only does something to a deleted row: delete it first.
    if (c.action.endsWith('.restore') && c.inverse) engine.dispatch(c.inverse.action, c.inverse.payload);
    const before = liveSnapshot(engine.store);
    const m = engine.dispatch(c.action, c.input);
    expect(liveSnapshot(engine.store)).not.toEqual(before);
    const undo = engine.undo(m);
    expect(undo).not.toBeNull();
    expect(undo!.undoes).toBe(m.client_id);
    expect(undo!.actor).toBe('user');
    expect(liveSnapshot(engine.store)).toEqual(before);
    await engine.whenWritten();
    expect((await db.inner.load()).outbox.slice(-2)).toEqual([m, undo]);
  });

  it('complete, undo, complete again: one next instance, restored and updated', () => {
    const { engine } = setup();
    const first = engine.dispatch('task.complete', { id: S.recurring });
    engine.undo(first);
    const next = uuidv5(`${S.recurring}:2025-01-13`);
    expect(engine.store.get('tasks', next)?.deleted_at).toBeTruthy();
    const second = engine.dispatch('task.complete', { id: S.recurring });
    expect(second.ops.map((o) => o.kind)).toEqual(['update', 'restore', 'update']);
    expect(engine.store.all('tasks').filter((t) => t.recurrence_origin_id === S.recurring)).toHaveLength(1);
    expect(engine.store.get('tasks', next)).toMatchObject({ due_date: '2025-01-13', status: 'todo', deleted_at: null });
  });

  it('two devices completing the same recurring task make the same next instance', () => {
    const a = new SyncEngine({ userId: USER, now: () => NOW, random: countingRandom(1) });
    const b = new SyncEngine({ userId: OTHER, now: () => NOW + 5000, random: countingRandom(99) });
    for (const e of [a, b]) e.restore({ rows: seedRows(), outbox: [], cursor: null, userId: e.userId });
    const ma = a.dispatch('task.complete', { id: S.recurring });
    const mb = b.dispatch('task.complete', { id: S.recurring });
    expect(a.clock.node).not.toBe(b.clock.node);
    expect(ma.ops[1]!.id).toBe(mb.ops[1]!.id);
    expect(ma.ops[1]!.id).toBe(uuidv5(`${S.recurring}:2025-01-13`));
  });

  it('time.start stopping two timers is undone by time.discard, which resumes both', () => {
    const { engine } = setup();
    const m = engine.dispatch('time.start', { task_id: S.task, stop_ids: [S.entryRunning, S.entryLate] });
    expect(engine.store.get('time_entries', S.entryRunning)!.ended_at).not.toBeNull();
    const undo = engine.undo(m)!;
    expect(undo.action).toBe('time.discard');
    expect(engine.store.get('time_entries', S.entryRunning)!.ended_at).toBeNull();
    expect(engine.store.get('time_entries', S.entryLate)!.ended_at).toBeNull();
  });

  it('a subtask with a rule completes without a next instance', () => {
    const rows = seedRows();
    rows.tasks!.push({ id: u(0x150), title: 's', parent_task_id: S.task, due_date: '2025-01-01', recurrence_rule: 'FREQ=DAILY', status: 'todo' });
    const { engine } = setup({ rows });
    expect(engine.dispatch('task.complete', { id: u(0x150) }).ops).toHaveLength(1);
    const { engine: e2 } = setup();
    e2.dispatch('task.update', { id: S.recurring, patch: { recurrence_rule: 'FREQ=DAILY;COUNT=5' } });
    expect(e2.dispatch('task.complete', { id: S.recurring }).ops).toHaveLength(1);
  });

  it('undo is not offered without an inverse or for an online inverse', () => {
    const { engine } = setup();
    const m = engine.dispatch('list.rename', { id: u(0xdead), name: 'x' });
    expect(engine.undo(m)).toBeNull();
    const online = { ...m, inverse: { action: 'invite.cancel', payload: { id: u(1) } } } as Mutation;
    expect(engine.undo(online)).toBeNull();
    expect(engine.pendingCount()).toBe(1);
  });
});

describe('enqueue and the host write chain', () => {
  it('writes the whole outbox before the changed rows, grouped by table in op order', async () => {
    const { engine, db } = setup();
    db.calls.length = 0;
    const a = engine.dispatch('task.create', { title: 'A' });
    const b = engine.dispatch('project.create', { name: 'P', tasks: [{ title: 't' }], milestones: [{ title: 'm', due_date: null }] });
    await engine.whenWritten();
    expect(db.ops()).toEqual(['saveOutbox', 'saveRows:tasks', 'saveOutbox', 'saveRows:projects', 'saveRows:tasks', 'saveRows:milestones']);
    expect(db.calls[0]!.args[0]).toEqual([a]);
    expect(db.calls[2]!.args[0]).toEqual([a, b]);
    const savedTask = (db.calls[1]!.args[1] as RawRow[])[0]!;
    expect(savedTask).toEqual(engine.store.get('tasks', a.ops[0]!.id));
    expect(engine.pushes).toBe(2);
  });

  it('a failed write is logged, skips the rows it would have explained, and the next write still runs', async () => {
    const { engine, db, log } = setup();
    await engine.whenWritten();
    db.failing.add('saveOutbox');
    engine.dispatch('task.create', { title: 'A' });
    await engine.whenWritten();
    expect(log).toHaveBeenCalledWith(WRITE_FAILED, expect.any(Error));
    db.failing.clear();
    engine.dispatch('task.create', { title: 'B' });
    await engine.whenWritten();
    const stored = await db.inner.load();
    expect(stored.outbox.map((m) => (m as Mutation).payload.title)).toEqual(['A', 'B']);
    const titles = stored.rows.tasks!.map((t) => (t as RawRow).title);
    expect(titles).toContain('B');
    expect(titles).not.toContain('A');
  });

  it('keeps host writes strictly sequential', async () => {
    const { engine } = setup();
    let running = 0;
    let maxRunning = 0;
    const order: number[] = [];
    for (let i = 0; i < 5; i++) {
      void engine.queueWrite(async () => {
        running++;
        maxRunning = Math.max(maxRunning, running);
        await new Promise((r) => setTimeout(r, 0));
        order.push(i);
        running--;
        if (i === 2) throw new Error('boom');
      });
    }
    await engine.whenWritten();
    expect(order).toEqual([0, 1, 2, 3, 4]);
    expect(maxRunning).toBe(1);
  });

  it('without a database nothing is written and everything else works', () => {
    const engine = new SyncEngine({ userId: USER, now: () => NOW, random: countingRandom() });
    engine.dispatch('task.create', { title: 'A' });
    expect(engine.pendingCount()).toBe(1);
    expect(engine.store.all('tasks')).toHaveLength(1);
  });
});

describe('refusals change nothing', () => {
  it('bad input, plan errors, online-only actions and a closed engine apply, queue and write nothing', async () => {
    const { engine, db } = setup();
    await engine.whenWritten();
    db.calls.length = 0;
    const listener = vi.fn();
    engine.subscribe(listener);
    const before = liveSnapshot(engine.store);
    const attempts: [string, unknown, new (...args: never[]) => Error, string?][] = [
      ['task.create', { title: '' }, ActionInputError, 'Ungültige Eingabe für task.create'],
      ['task.create', null, ActionInputError],
      ['subtask.create', { parent_task_id: S.subtask, title: 'x' }, CoreError, 'Unteraufgaben haben keine Unteraufgaben'],
      ['share.create', { project_id: S.project }, OnlineOnlyError, 'share.create geht nur online (runOnline)'],
      ['nope', {}, CoreError, 'Unbekannte Aktion nope'],
    ];
    for (const [action, input, type, message] of attempts) {
      let error: unknown;
      try {
        engine.dispatch(action, input);
      } catch (e) {
        error = e;
      }
      expect(error).toBeInstanceOf(type);
      if (message) expect((error as Error).message).toBe(message);
    }
    expect(liveSnapshot(engine.store)).toEqual(before);
    expect(engine.pendingCount()).toBe(0);
    expect(listener).not.toHaveBeenCalled();
    expect(engine.pushes).toBe(0);
    await engine.whenWritten();
    expect(db.calls).toEqual([]);

    engine.close();
    expect(() => engine.dispatch('task.create', { title: 'x' })).toThrow(SessionEndedError);
    expect(() => engine.dispatch('task.create', { title: 'x' })).toThrow('Sitzung beendet');
    expect(() => engine.undo({} as Mutation)).toThrow('Sitzung beendet');
  });

  it('random input to random actions never applies or queues anything unless it succeeds', () => {
    const { engine } = setup();
    const names = PLAN_CASES.map((c) => c.action).filter((a) => !isOnlineAction(a));
    fc.assert(
      fc.property(fc.constantFrom(...names), fc.anything({ maxDepth: 2 }), (action, input) => {
        const count = engine.pendingCount();
        const version = engine.store.changeCount;
        try {
          engine.dispatch(action, input);
        } catch (e) {
          expect(e instanceof ActionInputError || e instanceof CoreError).toBe(true);
          expect(engine.pendingCount()).toBe(count);
          expect(engine.store.changeCount).toBe(version);
        }
      }),
      { numRuns: 1000 },
    );
  });

  it('prepareOnline builds an online mutation without queueing it', () => {
    const { engine } = setup();
    const m = engine.prepareOnline('share.create', { project_id: S.project });
    expect(m.ops[0]!.table).toBe('share_links');
    expect(engine.pendingCount()).toBe(0);
    expect(() => engine.prepareOnline('task.create', { title: 'x' })).toThrow(new NotOnlineActionError('task.create'));
    expect(() => engine.prepareOnline('task.create', { title: 'x' })).toThrow('task.create ist keine Online-Aktion');
  });
});

describe('restore', () => {
  function storedMutation(engine: SyncEngine, action: string, input: unknown): Mutation {
    return JSON.parse(JSON.stringify(engine.dispatch(action, input))) as Mutation;
  }

  it('shows a stored outbox of three at once, teaches the clock and asks for a push', () => {
    const { engine: maker } = setup();
    const outbox = [
      storedMutation(maker, 'task.create', { title: 'Eins' }),
      storedMutation(maker, 'task.update', { id: S.task, patch: { title: 'Zwei' } }),
      storedMutation(maker, 'list.rename', { id: S.list, name: 'Drei' }),
    ];
    const rows = seedRows();
    const late = formatHlc(NOW + 60_000, 5, 'zz');
    rows.lists![0]!.field_clock = { sort_key: late };
    const { engine } = setup({ rows, outbox: [...outbox, { garbage: true }] });
    expect(engine.pendingCount()).toBe(3);
    expect(engine.pushes).toBe(1);
    expect(engine.store.get('tasks', S.task)!.title).toBe('Zwei');
    expect(engine.store.get('lists', S.list)!.name).toBe('Drei');
    expect(engine.store.all('tasks').some((t) => t.title === 'Eins')).toBe(true);
    // Later than the stored stamp although the wall clock is behind it.
    expect(engine.clock.tick() > late).toBe(true);
  });

  it('starts no push with an empty outbox', () => {
    expect(setup().engine.pushes).toBe(0);
  });
});

describe('receiving rows', () => {
  it('keeps a pending change visible over the backend version and saves the backend row', async () => {
    const { engine, db } = setup();
    engine.dispatch('task.update', { id: S.task, patch: { title: 'Lokal' } });
    await engine.whenWritten();
    db.calls.length = 0;
    const backend = { id: S.task, title: 'Server', notes: 'neu', status: 'todo', server_seq: 7, field_clock: { title: formatHlc(NOW - 1000, 0, 'srv'), notes: formatHlc(NOW - 1000, 0, 'srv') } };
    engine.receiveMany('tasks', [backend]);
    expect(engine.store.get('tasks', S.task)).toMatchObject({ title: 'Lokal', notes: 'neu', server_seq: 7 });
    await engine.whenWritten();
    expect(db.calls).toEqual([{ op: 'saveRows', args: ['tasks', [backend]] }]);
  });

  it('replaying pending mutations over received rows is idempotent', () => {
    const actions = fc.constantFrom(
      ['task.update', { id: S.task, patch: { title: 'A' } }],
      ['task.update', { id: S.task, patch: { notes: 'N' } }],
      ['task.delete', { id: S.task }],
      ['task.restore', { id: S.task }],
      ['task.complete', { id: S.recurring }],
      ['list.rename', { id: S.list, name: 'L' }],
      ['list.delete', { id: S.list }],
      ['note.update', { id: S.note, patch: { client_id: S.client } }],
      ['time.start', { task_id: S.task, stop_ids: [S.entryRunning] }],
    );
    const serverRow = fc.record({
      table: fc.constantFrom('tasks', 'lists'),
      title: fc.string({ minLength: 1, maxLength: 3 }),
      ms: fc.integer({ min: -5000, max: 5000 }),
      deleted: fc.boolean(),
    });
    const everything = (engine: SyncEngine) =>
      Object.fromEntries(engine.store.tableNames().map((t) => [t, engine.store.allIncludingDeleted(t)]));
    fc.assert(
      fc.property(fc.array(actions, { maxLength: 8 }), fc.array(serverRow, { minLength: 1, maxLength: 3 }), (dispatched, received) => {
        const { engine } = setup();
        for (const [action, input] of dispatched) engine.dispatch(action as string, input);
        const rows = received.map((r) => {
          const hlc = formatHlc(NOW + r.ms, 0, 'srv');
          const field = r.table === 'tasks' ? 'title' : 'name';
          return {
            table: r.table,
            row: {
              id: r.table === 'tasks' ? S.task : S.list,
              [field]: r.title,
              ...(r.deleted ? { deleted_at: '2025-01-01T00:00:00.000Z' } : {}),
              field_clock: { [field]: hlc, ...(r.deleted ? { deleted_at: hlc } : {}) },
            } as RawRow,
          };
        });
        for (const { table, row } of rows) engine.receive(table, row);
        const once = everything(engine);
        for (const { table, row } of rows) engine.receive(table, row);
        expect(everything(engine)).toEqual(once);
      }),
      { numRuns: 300 },
    );
  });

  it('forget removes rows, deletes them in the host and notifies; an empty list does nothing', async () => {
    const { engine, db } = setup();
    await engine.whenWritten();
    db.calls.length = 0;
    const listener = vi.fn();
    engine.subscribe(listener);
    engine.forget('tasks', []);
    expect(listener).not.toHaveBeenCalled();
    engine.forget('tasks', [S.task]);
    expect(engine.store.get('tasks', S.task)).toBeUndefined();
    expect(listener).toHaveBeenCalledTimes(1);
    await engine.whenWritten();
    expect(db.calls).toEqual([{ op: 'deleteRows', args: ['tasks', [S.task]] }]);
  });
});

describe('far-future stamps', () => {
  const POISON = '9999999999999:9999:z';
  it.each([
    ['a received row', (e: SyncEngine) => e.receive('tasks', { id: S.task, title: 'x', field_clock: { title: POISON } })],
    ['a stored row', (e: SyncEngine) => e.restore({ rows: { tasks: [{ id: u(0x999), title: 'y', field_clock: { title: POISON } }] }, outbox: [], cursor: null, userId: USER })],
  ])('%s stamped 9999999999999:9999:z leaves the clock valid and near the wall clock', (_what, feed) => {
    const { engine } = setup();
    feed(engine);
    const m = engine.dispatch('task.create', { title: 'after the poison' });
    for (const op of m.ops) {
      expect(isHlc(op.hlc)).toBe(true);
      expect(op.hlc.slice(0, 13)).toBe(String(NOW).padStart(13, '0'));
    }
  });
});

describe('pages older than an acknowledged push', () => {
  const at = (ms: number) => formatHlc(NOW + ms, 0, 'srv');
  it.each([
    { what: 'an update the page lacks comes back', action: 'update', page: { title: 'old', field_clock: { title: at(-5000) } }, title: 'mine', deleted: false },
    { what: 'a newer write of someone else on the page stays', action: 'update', page: { title: 'theirs', field_clock: { title: at(5000) } }, title: 'theirs', deleted: false },
    { what: 'a delete the page lacks comes back', action: 'delete', page: { title: 'old', field_clock: { title: at(-5000) } }, title: 'old', deleted: true },
    { what: 'a delete undone later by someone else stays undone', action: 'delete', page: { title: 'old', deleted_at: null, field_clock: { title: at(-5000), deleted_at: at(5000) } }, title: 'old', deleted: false },
    { what: 'a refused change does not come back', action: 'refused', page: { title: 'old', field_clock: { title: at(-5000) } }, title: 'old', deleted: false },
  ])('$what', ({ action, page, title, deleted }) => {
    const { engine } = setup();
    const tracker = engine.trackAcknowledged();
    const m =
      action === 'delete'
        ? engine.dispatch('task.delete', { id: S.task })
        : engine.dispatch('task.update', { id: S.task, patch: { title: 'mine' } });
    engine.acknowledge([m.client_id], action === 'refused' ? new Set([m.client_id]) : new Set());
    engine.receiveMany('tasks', [{ id: S.task, ...page }], tracker.list());
    tracker.stop();
    const row = engine.store.get('tasks', S.task)!;
    expect(row.title).toBe(title);
    expect(row.deleted_at != null).toBe(deleted);
  });
});

describe('held writes', () => {
  it('while held nothing is written; the release writes the outbox, then the current rows, deletions and the cursor, then other writes', async () => {
    const db = new RecordingDb();
    const engine = new SpyEngine({ userId: USER, db, now: () => NOW, random: countingRandom(), nodeId: 'dev1', log: vi.fn() });
    engine.holdWrites();
    const made = engine.dispatch('task.create', { title: 'first' });
    engine.dispatch('task.update', { id: made.entity_ids[0]!, patch: { title: 'renamed' } });
    engine.receive('tasks', { id: u(0x777), title: 'pulled', field_clock: {} });
    engine.receive('lists', { id: u(0x778), name: 'gone soon', field_clock: {} });
    engine.forget('lists', [u(0x778)]);
    engine.saveCursor(5);
    engine.saveCursor(9);
    void engine.queueWrite((d) => d.setCursor(11));
    engine.acknowledge([made.client_id]);
    await engine.whenWritten();
    expect(db.calls).toEqual([]);
    expect(engine.writesHeld).toBe(true);

    await engine.releaseWrites((d) => d.reset(USER));
    expect(engine.writesHeld).toBe(false);
    expect(db.ops()).toEqual(['reset', 'saveOutbox', 'saveRows:tasks', 'deleteRows:lists', 'setCursor', 'setCursor']);
    const stored = await db.inner.load();
    expect(stored.outbox).toEqual(engine.pendingMutations());
    expect(stored.outbox).toHaveLength(1);
    expect((stored.rows.tasks as RawRow[]).map((r) => [r.id, r.title]).sort()).toEqual(
      [[made.entity_ids[0], 'renamed'], [u(0x777), 'pulled']].sort(),
    );
    expect(stored.rows.lists).toBeUndefined();
    expect(stored.cursor).toBe(11);
    expect(db.calls.filter((c) => c.op === 'setCursor').map((c) => c.args[0])).toEqual([9, 11]);
  });

  it('a restore while held puts the stored outbox first and each client_id once, and fills only the rows the engine lacks', async () => {
    const db = new RecordingDb();
    const engine = new SpyEngine({ userId: USER, db, now: () => NOW, random: countingRandom(), nodeId: 'dev1', log: vi.fn() });
    engine.holdWrites();
    engine.receive('tasks', { id: S.task, title: 'newer from the backend', field_clock: { title: formatHlc(NOW - 1, 0, 'srv') } });
    const meanwhile = engine.dispatch('task.create', { title: 'meanwhile' });
    const storedEarlier = { ...meanwhile, client_id: u(0xe1), ops: meanwhile.ops.map((op) => ({ ...op, id: u(0xe2) })) };
    engine.restore({ rows: seedRows(), outbox: [storedEarlier, meanwhile], cursor: 3, userId: USER });
    expect(engine.pendingMutations().map((m) => m.client_id)).toEqual([u(0xe1), meanwhile.client_id]);
    expect(engine.store.get('tasks', S.task)!.title).toBe('newer from the backend');
    expect(engine.store.get('tasks', S.recurring)).toBeDefined();
    await engine.releaseWrites();
    expect((await db.inner.load()).outbox.map((m) => (m as Mutation).client_id)).toEqual([u(0xe1), meanwhile.client_id]);
  });
});

describe('outbox bookkeeping', () => {
  it('isPending follows the rows of pending operations; acknowledge removes and saves', async () => {
    const { engine, db } = setup();
    const m1 = engine.dispatch('task.update', { id: S.task, patch: { title: 'x' } });
    const m2 = engine.dispatch('task.assign', { id: S.done, assignee_id: OTHER });
    expect(engine.isPending(S.task)).toBe(true);
    expect(engine.isPending(S.done)).toBe(true);
    expect(engine.isPending(S.list)).toBe(false);
    expect(engine.acknowledge([m1.client_id, 'unknown'])).toEqual([m1]);
    expect(engine.isPending(S.task)).toBe(false);
    expect(engine.pendingMutations()).toEqual([m2]);
    await engine.whenWritten();
    expect((await db.inner.load()).outbox).toEqual([m2]);
  });

  it('listeners run after every change; a throwing listener is logged and the others still run', () => {
    const { engine, log } = setup();
    const good = vi.fn();
    engine.subscribe(() => {
      throw new Error('bad');
    });
    const off = engine.subscribe(good);
    engine.dispatch('task.create', { title: 'x' });
    expect(good).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalled();
    off();
    engine.dispatch('task.create', { title: 'y' });
    expect(good).toHaveBeenCalledTimes(1);
  });
});
