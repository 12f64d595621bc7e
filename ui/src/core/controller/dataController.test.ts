import { describe, expect, it, vi } from 'vitest';
import type { RawRow } from '../entities/types';
import type { Mutation } from '../mutations/types';
import { FakeTime } from '../net/testing/fakeTime';
import { NOW, OTHER, RecordingDb, S, USER, countingRandom, seedRows, u } from '../testing/fixtures';
import type { Scheduler } from '../util/scheduler';
import type { ReadyState } from './viewState';
import { DataController, LOAD_RETRY_MS } from './dataController';
import type { SessionSource } from './session';

class FakeSession implements SessionSource {
  status = 'signedOut';
  user: string | null = null;
  byUser = false;
  signedOutByUser() {
    return this.status === 'signedOut' && this.byUser;
  }
  private listeners = new Set<() => void>();
  getState() {
    return { status: this.status };
  }
  subscribe(l: () => void) {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
  userId() {
    return this.status === 'signedIn' ? this.user : null;
  }
  accessToken() {
    return this.user ? 'token' : null;
  }
  set(status: string, user: string | null = this.user, byUser = false) {
    this.status = status;
    this.user = user;
    this.byUser = byUser;
    for (const l of [...this.listeners]) l();
  }
}

/** Lets the controller's asynchronous open run to its end. */
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
}

async function storedFor(userId: string | null, rows: Record<string, RawRow[]> = seedRows(), outbox: unknown[] = []) {
  const db = new RecordingDb();
  await db.inner.reset(userId);
  for (const [table, list] of Object.entries(rows)) await db.inner.saveRows(table, list);
  await db.inner.saveOutbox(outbox as Mutation[]);
  await db.inner.setCursor(42);
  return db;
}

function controller(db: RecordingDb | null, session = new FakeSession(), scheduler?: Scheduler) {
  const log = vi.fn();
  const c = new DataController({ session, db, now: () => NOW, random: countingRandom(), log, ...(scheduler ? { scheduler } : {}) });
  return { c, session, log };
}

function ready(c: DataController): ReadyState {
  const s = c.getState();
  if (s.status !== 'ready') throw new Error(`state is ${s.status}`);
  return s;
}

describe('following the session', () => {
  it('goes signedOut → loading → ready and restores the same user’s data', async () => {
    const db = await storedFor(USER);
    const { c, session } = controller(db);
    const states: string[] = [];
    c.subscribe(() => states.push(c.getState().status));
    c.start();
    expect(c.getState().status).toBe('signedOut');
    session.set('signedIn', USER);
    expect(c.getState().status).toBe('loading');
    await settle();
    const s = ready(c);
    expect(s.tasks.map((t) => t.id).sort()).toEqual([S.task, S.recurring, S.subtask, S.done].sort());
    expect(s.profile.display_name).toBe('Lena');
    expect(states).toContain('ready');
    expect(db.ops()).not.toContain('reset');
  });

  it('wipes a stored database of another user before anything is shown', async () => {
    const db = await storedFor(OTHER);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    expect(c.getState().status).toBe('loading');
    expect(db.calls.filter((x) => x.op === 'reset').map((x) => x.args)).toEqual([[USER]]);
    const stored = await db.inner.load();
    expect(stored).toEqual({ rows: {}, outbox: [], cursor: null, userId: USER });
    expect(c.engine()!.store.all('tasks')).toEqual([]);
  });

  it('stays loading without a profile row even though tasks are present', async () => {
    const rows = seedRows();
    delete rows.profiles;
    const { c, session } = controller(await storedFor(USER, rows));
    c.start();
    session.set('signedIn', USER);
    await settle();
    expect(c.engine()!.store.all('tasks').length).toBeGreaterThan(0);
    expect(c.getState().status).toBe('loading');
    c.engine()!.receive('profiles', seedRows().profiles![0]!);
    expect(c.getState().status).toBe('ready');
  });

  it('starts empty when the load fails', async () => {
    const db = await storedFor(USER);
    db.failing.add('load');
    const { c, session, log } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    expect(c.engine()!.store.all('tasks')).toEqual([]);
    expect(log).toHaveBeenCalledWith('Lokale DB: Laden fehlgeschlagen', expect.any(Error));
  });

  it('a sign-out by the user discards the outbox and wipes rows, outbox and cursor from the host', async () => {
    const db = await storedFor(USER);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    c.dispatch('task.create', { title: 'unsent' });
    session.set('signedOut', null, true);
    expect(c.getState().status).toBe('signedOut');
    await settle();
    expect(await db.inner.load()).toEqual({ rows: {}, outbox: [], cursor: null, userId: null });
    // The wipe came after the engine's last write.
    expect(db.ops().lastIndexOf('reset')).toBeGreaterThan(db.ops().lastIndexOf('saveOutbox'));
    expect(c.dispatch('task.create', { title: 'x' })).toBeNull();
  });

  it.each([
    { how: 'a refused refresh (signed out, not by the user)', status: 'signedOut' },
    { how: 'no connection', status: 'offline' },
    { how: 'a second factor needed', status: 'mfa' },
  ])('losing the user through $how keeps rows and outbox; the same user gets them back', async ({ status }) => {
    const db = await storedFor(USER);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    const unsent = c.dispatch('task.create', { title: 'unsent' })!;
    session.set(status, null);
    await settle();
    expect(c.getState().status).toBe('signedOut');
    expect(db.ops()).not.toContain('reset');
    const kept = await db.inner.load();
    expect(kept.userId).toBe(USER);
    expect(kept.outbox).toEqual([unsent]);
    session.set('signedIn', USER);
    await settle();
    expect(ready(c).tasks.map((t) => t.title)).toContain('unsent');
    expect(c.engine()!.pendingMutations()).toEqual([unsent]);
  });

  it('after a refused refresh, a different user signing in wipes the kept data before anything is shown', async () => {
    const db = await storedFor(USER);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    c.dispatch('task.create', { title: 'unsent' });
    session.set('signedOut', null);
    await settle();
    session.set('signedIn', OTHER);
    await settle();
    const after = await db.inner.load();
    expect(after.userId).toBe(OTHER);
    expect(after.outbox).toEqual([]);
    expect(after.rows).toEqual({});
    expect(c.engine()!.pendingCount()).toBe(0);
    expect(c.engine()!.store.all('tasks')).toEqual([]);
  });

  it('the stop function unsubscribes and resets', async () => {
    const { c, session } = controller(await storedFor(USER));
    const stop = c.start();
    session.set('signedIn', USER);
    await settle();
    const engine = c.engine()!;
    stop();
    expect(engine.isClosed).toBe(true);
    expect(c.getState().status).toBe('signedOut');
    session.set('signedIn', OTHER);
    expect(c.engine()).toBeNull();
  });
});

describe('the stored outbox survives a failed load', () => {
  /** A stored outbox of two mutations of USER, made by an earlier session. */
  async function storedOutbox() {
    const s = new FakeSession();
    const e = new DataController({ session: s, db: null, now: () => NOW, random: countingRandom(7), log: () => {} });
    e.start();
    s.set('signedIn', USER);
    await settle();
    return [e.dispatch('task.create', { title: 'stored 1' })!, e.dispatch('task.update', { id: S.task, patch: { title: 'stored rename' } })!];
  }

  it.each([
    { what: 'the same user’s data', failures: 1, holder: USER as string | null, outbox: ['stored 1', 'stored rename', 'made meanwhile'], resets: [] as (string | null)[] },
    { what: 'the same user’s data after three failures', failures: 3, holder: USER, outbox: ['stored 1', 'stored rename', 'made meanwhile'], resets: [] },
    { what: 'the same user’s data without a failure (slow load)', failures: 0, holder: USER, outbox: ['stored 1', 'stored rename', 'made meanwhile'], resets: [] },
    { what: 'a fresh file (the unreadable one was moved aside)', failures: 2, holder: null, outbox: ['made meanwhile'], resets: [USER] },
    { what: 'another user’s data', failures: 1, holder: OTHER, outbox: ['made meanwhile'], resets: [USER] },
  ])('load fails $failures time(s), then reads $what: nothing is written before, the outbox is merged after', async ({ failures, holder, outbox, resets }) => {
    const stored = await storedOutbox();
    const db = await storedFor(holder, seedRows(), holder === USER ? stored : []);
    db.calls.length = 0;
    if (failures > 0) db.failing.add('load');
    const time = new FakeTime(NOW);
    const { c, session } = controller(db, new FakeSession(), time);
    c.start();
    session.set('signedIn', USER);
    // Dispatched while the first load is still on its way.
    const made = c.dispatch('task.create', { title: 'made meanwhile' })!;
    await time.advance(0);
    for (let i = 1; i < failures; i++) await time.advance(LOAD_RETRY_MS[Math.min(i - 1, LOAD_RETRY_MS.length - 1)]!);
    if (failures > 0) {
      // Nothing is written while the stored data is unknown.
      expect(db.ops().filter((op) => op !== 'load')).toEqual([]);
      expect(db.calls.filter((call) => call.op === 'load')).toHaveLength(failures);
      expect(c.engine()!.pendingMutations()).toEqual([made]);
    }
    db.failing.delete('load');
    await time.advance(LOAD_RETRY_MS[Math.min(failures - 1, LOAD_RETRY_MS.length - 1)] ?? 0);
    await c.engine()!.whenWritten();

    const titles = (list: readonly unknown[]) =>
      list.map((m) => {
        const payload = (m as Mutation).payload as { title?: string; patch?: { title?: string } };
        return payload.title ?? payload.patch?.title;
      });
    const after = await db.inner.load();
    expect(titles(after.outbox)).toEqual(outbox);
    expect(titles(c.engine()!.pendingMutations())).toEqual(outbox);
    expect(after.userId).toBe(USER);
    expect(db.calls.filter((call) => call.op === 'reset').map((call) => call.args[0])).toEqual(resets);
    // No write ever replaced the stored outbox with one that lacks it.
    const storedIds = holder === USER ? stored.map((m) => m.client_id) : [];
    for (const call of db.calls.filter((x) => x.op === 'saveOutbox')) {
      expect((call.args[0] as Mutation[]).map((m) => m.client_id)).toEqual(expect.arrayContaining(storedIds));
    }
    expect(db.ops().indexOf('saveOutbox')).toBeGreaterThan(db.ops().lastIndexOf('load'));
    // The new task's row is stored, after the outbox that explains it.
    const newId = made.entity_ids[0]!;
    expect((after.rows.tasks ?? []).map((r) => (r as { id: string }).id)).toContain(newId);
    expect(db.ops().indexOf('saveOutbox')).toBeLessThan(db.ops().indexOf('saveRows:tasks'));
    if (holder === USER) {
      // The stored rows are there, with the stored rename replayed.
      expect(ready(c).tasks.find((t) => t.id === S.task)?.title).toBe('stored rename');
      expect(after.cursor).toBe(42);
    } else {
      expect(c.engine()!.store.get('tasks', S.task)).toBeUndefined();
    }
  });

  it.each([
    { who: 'the same user', user: USER, byUser: false, kept: true },
    { who: 'another user', user: OTHER, byUser: false, kept: false },
    { who: 'the same user after signing out on purpose', user: USER, byUser: true, kept: false },
  ])('a session that ends before the database could be read hands its unsent changes to $who: kept $kept', async ({ user, byUser, kept }) => {
    const db = await storedFor(USER);
    db.failing.add('load');
    const time = new FakeTime(NOW);
    const { c, session } = controller(db, new FakeSession(), time);
    c.start();
    session.set('signedIn', USER);
    await time.advance(0);
    const made = c.dispatch('task.create', { title: 'only in memory' })!;
    session.set('signedOut', null, byUser);
    session.set('signedIn', user);
    db.failing.delete('load');
    await time.advance(0);
    await c.engine()!.whenWritten();
    const outbox = (await db.inner.load()).outbox as Mutation[];
    expect(outbox.map((m) => m.client_id).includes(made.client_id)).toBe(kept);
    expect(c.engine()!.pendingMutations().some((m) => m.client_id === made.client_id)).toBe(kept);
  });

  it('says so in the view state while the database cannot be read, and stops once it can', async () => {
    const db = await storedFor(USER);
    db.failing.add('load');
    const time = new FakeTime(NOW);
    const { c, session } = controller(db, new FakeSession(), time);
    c.start();
    session.set('signedIn', USER);
    await time.advance(0);
    // The profile arrives from the backend in the program; here straight into the replica.
    c.engine()!.receive('profiles', seedRows().profiles![0]!);
    expect(ready(c).localDbUnreadable).toBe(true);
    expect(time.pending()).toEqual([LOAD_RETRY_MS[0]]);
    db.failing.delete('load');
    await time.advance(LOAD_RETRY_MS[0]);
    expect(ready(c).localDbUnreadable).toBe(false);
    expect(ready(c).tasks.length).toBeGreaterThan(0);
    expect(time.pending()).toEqual([]);
  });

  it('the retries wait 1 s, 5 s, 15 s and then every 30 s, and stop with the session', async () => {
    const db = await storedFor(USER);
    db.failing.add('load');
    const time = new FakeTime(NOW);
    const { c, session } = controller(db, new FakeSession(), time);
    c.start();
    session.set('signedIn', USER);
    await time.advance(0);
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      waits.push(time.pending()[0]!);
      await time.advance(time.pending()[0]!);
    }
    expect(waits).toEqual([1000, 5000, 15_000, 30_000, 30_000, 30_000]);
    session.set('offline', null);
    expect(time.pending()).toEqual([]);
  });
});

async function readyController() {
  const db = await storedFor(USER);
  const { c, session, log } = controller(db);
  c.start();
  session.set('signedIn', USER);
  await settle();
  return { c, db, session, log };
}

describe('view state', () => {
  it('sorts projects by name and lists by key, keeps only own entries and notes, counts the outbox', async () => {
    const rows = seedRows();
    rows.projects!.push({ id: u(0x401), owner_id: OTHER, name: 'Ärger' }, { id: u(0x402), owner_id: USER, name: 'alpha' });
    rows.lists!.push({ id: u(0x201), name: 'Erst', sort_key: 'Zz' });
    rows.time_entries!.push({ id: u(0x603), user_id: OTHER, task_id: S.task, started_at: '2025-01-01T08:00:00.000Z' });
    rows.notes!.push({ id: u(0x701), owner_id: OTHER, title: 'fremd' });
    rows.tasks!.push({ id: u(0x105), title: 'kaputt', status: 'blocked' });
    const db = await storedFor(USER, rows);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    const s = ready(c);
    expect(s.projects.map((p) => p.name)).toEqual(['alpha', 'Ärger', 'Website']);
    expect(s.lists.map((l) => l.id)).toEqual([u(0x201), S.list]);
    expect(s.timeEntries.every((e) => e.user_id === USER)).toBe(true);
    expect(s.notes.map((n) => n.id)).toEqual([S.note]);
    expect(s.tasks.some((t) => t.id === u(0x105))).toBe(false);
    expect(s).toMatchObject({ online: true, pending: 0, notifications: [], connections: [], google: null, events: [] });
  });

  it('is the same object until something changes, and unchanged lists keep their identity', async () => {
    const { c } = await readyController();
    const first = ready(c);
    expect(c.getState()).toBe(first);
    c.dispatch('task.create', { title: 'Neu' });
    const second = ready(c);
    expect(second).not.toBe(first);
    expect(second.tasks).not.toBe(first.tasks);
    expect(second.tasks).toHaveLength(first.tasks.length + 1);
    expect(second.projects).toBe(first.projects);
    expect(second.lists).toBe(first.lists);
    expect(second.pending).toBe(1);
    // Unchanged task rows are the same objects.
    expect(second.tasks.find((t) => t.id === S.task)).toBe(first.tasks.find((t) => t.id === S.task));
  });
});

describe('dispatch, undo history and listeners', () => {
  it('reaches back 20 actions; the 21st oldest is gone; undo mutations are not kept', async () => {
    const { c } = await readyController();
    const made: Mutation[] = [];
    for (let i = 0; i < 21; i++) made.push(c.dispatch('task.create', { title: `T${i}` })!);
    expect(c.undoHistory()).toHaveLength(20);
    const undone: string[] = [];
    for (let r = c.undoLast(); r; r = c.undoLast()) {
      expect(r.undo.undoes).toBe(r.original.client_id);
      undone.push(r.original.client_id);
    }
    expect(undone).toEqual(made.slice(1).reverse().map((m) => m.client_id));
    expect(c.undoHistory()).toHaveLength(0);
    expect(ready(c).tasks.some((t) => t.title === 'T0')).toBe(true);
    expect(ready(c).tasks.some((t) => t.title === 'T1')).toBe(false);
  });

  it('undoLast drops entries that cannot be undone and returns the next one that can', async () => {
    const rows = seedRows();
    rows.lists!.push({ id: u(0x202), sort_key: 'a1' } as RawRow); // no name: its rename cannot be undone
    const db = await storedFor(USER, rows);
    const { c, session } = controller(db);
    c.start();
    session.set('signedIn', USER);
    await settle();
    const good = c.dispatch('list.rename', { id: S.list, name: 'A' })!;
    c.dispatch('list.rename', { id: u(0x202), name: 'B' });
    const r = c.undoLast();
    expect(r?.original).toBe(good);
    expect(c.undoLast()).toBeNull();
  });

  it('undo removes the entry from the history and returns null on failure', async () => {
    const { c } = await readyController();
    const m = c.dispatch('task.update', { id: S.task, patch: { title: 'x' } })!;
    expect(c.undo(m)?.undoes).toBe(m.client_id);
    expect(c.undoHistory()).toEqual([]);
    expect(c.undo({ ...m, inverse: { action: 'task.update', payload: { id: 'bad' } } })).toBeNull();
  });

  it('notifies action listeners with the validated input; a throwing listener changes nothing', async () => {
    const { c } = await readyController();
    const seen: unknown[] = [];
    c.onAction(() => {
      throw new Error('listener');
    });
    const off = c.onAction((action, input) => seen.push([action, input]));
    const m = c.dispatch('task.create', { title: '  Hallo ', junk: 1 });
    expect(m).not.toBeNull();
    expect(seen).toEqual([['task.create', { title: 'Hallo' }]]);
    off();
    c.dispatch('task.create', { title: 'x' });
    expect(seen).toHaveLength(1);
    expect(() => c.dispatch('task.create', { title: '' })).toThrow('Ungültige Eingabe für task.create');
    expect(() => c.dispatch('share.create', { project_id: S.project })).toThrow('share.create geht nur online (runOnline)');
  });

  it('updateProfile and updateSetting write the profile; a setting replaces one key of the whole object', async () => {
    const { c } = await readyController();
    c.updateProfile({ display_name: ' Max ' });
    expect(ready(c).profile.display_name).toBe('Max');
    const m = c.updateSetting('popSound', false)!;
    expect(m.payload).toEqual({ patch: { settings: { theme: 'light', custom: 1, popSound: false } } });
    expect(ready(c).profile.settings).toEqual({ theme: 'light', custom: 1, popSound: false });
  });

  it('updateSetting does nothing unless ready', () => {
    const { c } = controller(null);
    expect(c.updateSetting('theme', 'dark')).toBeNull();
  });
});

describe('assistant proposals', () => {
  it('runs valid proposals with actor "ai", skips the invalid one, and undoes the batch at once', async () => {
    const { c } = await readyController();
    const before = ready(c);
    const outcome = c.confirmProposals([
      { id: 'p1', action: 'task.create', payload: { title: 'Angebot an Lena', due_date: '2025-01-02', due_time: '10:00', duration_min: 30 } },
      { id: 'p2', action: 'task.create', payload: { title: '', due_date: null } },
      { id: 'p3', action: 'project.create', payload: { name: 'Relaunch', target_date: null } },
      { id: 'p4', action: 'list.create', payload: { name: 'Einkauf' } },
      { id: 'p5', action: 'task.delete', payload: { id: S.task } },
    ]);
    expect(outcome.failed).toBe(2);
    expect(outcome.mutations.map((m) => m.action)).toEqual(['task.create', 'project.create', 'list.create']);
    expect(outcome.mutations.every((m) => m.actor === 'ai')).toBe(true);
    const task = outcome.mutations[0]!;
    // After the highest live key "a3" (the deleted task's "a4" does not count).
    expect(task.payload).toMatchObject({ source: 'ai', sort_key: 'a4' });
    const s = ready(c);
    expect(s.tasks).toHaveLength(before.tasks.length + 1);
    expect(s.projects).toHaveLength(before.projects.length + 1);
    expect(s.lists).toHaveLength(before.lists.length + 1);
    const undos = c.undoProposals(outcome.mutations);
    expect(undos.map((m) => m.action)).toEqual(['list.delete', 'project.delete', 'task.delete']);
    const after = ready(c);
    expect(after.tasks).toHaveLength(before.tasks.length);
    expect(after.projects).toHaveLength(before.projects.length);
    expect(after.lists).toHaveLength(before.lists.length);
  });

  it('gives each proposed task a key after the previous one', async () => {
    const { c } = await readyController();
    const { mutations } = c.confirmProposals([
      { action: 'task.create', payload: { title: 'a' } },
      { action: 'task.create', payload: { title: 'b' } },
    ]);
    const [k1, k2] = mutations.map((m) => m.payload.sort_key as string);
    expect(k2! > k1!).toBe(true);
  });
});
