/** SyncEngine: one per signed-in user. Owns the replica, the clock and the
 *  outbox (`pending`), applies every new mutation locally at once and writes
 *  outbox and rows through the host in a strictly sequential chain.
 *
 * This is the local half. The network half (push of the outbox, online
 * actions, connectivity) builds on the seams marked below: `requestPush` is
 * called whenever the outbox may have something to send, `acknowledge`
 * removes answered mutations, `prepareOnline` builds an online-only mutation
 * without queueing it, and `token`/`scheduler` are kept for the push. */
import { getAction, isOnlineAction } from '../actions/catalogue';
import type { ActionContext } from '../actions/types';
import { HybridClock } from '../clock/hlc';
import { newNodeId, uuidv7 } from '../clock/ids';
import { cryptoRandomBytes, systemNow, type Now, type RandomBytes } from '../clock/random';
import type { RawRow } from '../entities/types';
import { NotOnlineActionError, OnlineOnlyError, SessionEndedError } from '../errors';
import { buildMutation } from '../mutations/build';
import type { Mutation } from '../mutations/types';
import { cloneJson, deepFreeze, isPlainObject } from '../util/json';
import { consoleLogger, systemScheduler, type Logger, type Scheduler } from '../util/scheduler';
import type { LoadedData, LocalDb } from './localDb';
import { isMutation } from './outboxShape';
import { ReplicaStore } from './store';

export const WRITE_FAILED = 'Lokale DB: Schreiben fehlgeschlagen';

export interface SyncEngineOptions {
  readonly userId: string;
  /** The local database; absent or null means nothing is written. */
  readonly db?: LocalDb | null;
  /** Returns the current access token, or null (used by the push). */
  readonly token?: () => string | null;
  readonly now?: Now;
  readonly random?: RandomBytes;
  /** Fixed node id (tests); by default a fresh random one per engine. */
  readonly nodeId?: string;
  readonly scheduler?: Scheduler;
  readonly log?: Logger;
}

type Listener = () => void;

/** What happened while host writes were held (see `holdWrites`). */
interface HeldWrites {
  /** Rows saved, changed or forgotten meanwhile, by table. */
  readonly rows: Map<string, Set<string>>;
  /** The last cursor asked to be stored meanwhile. */
  cursor: { value: number | null } | null;
  /** Other writes, run after the snapshot in the order they were asked for. */
  readonly later: ((db: LocalDb) => Promise<void>)[];
}

/** Row ids of the mutations that were pending at some moment since the
 *  tracker was taken (see `trackPendingRows`). */
export interface PendingRowsTracker {
  has(id: string): boolean;
  stop(): void;
}

export class SyncEngine {
  readonly userId: string;
  readonly store: ReplicaStore;
  readonly clock: HybridClock;
  readonly db: LocalDb | null;
  protected readonly token: () => string | null;
  protected readonly now: Now;
  protected readonly random: RandomBytes;
  protected readonly scheduler: Scheduler;
  protected readonly log: Logger;
  protected pending: Mutation[] = [];
  private pendingRows: Set<string> | null = null;
  private writes: Promise<void> = Promise.resolve();
  private held: HeldWrites | null = null;
  private readonly trackers = new Set<Set<string>>();
  private readonly ackTrackers = new Set<Mutation[]>();
  private readonly listeners = new Set<Listener>();
  private closed = false;

  constructor(options: SyncEngineOptions) {
    this.userId = options.userId;
    this.db = options.db ?? null;
    this.token = options.token ?? (() => null);
    this.now = options.now ?? systemNow;
    this.random = options.random ?? cryptoRandomBytes;
    this.scheduler = options.scheduler ?? systemScheduler;
    this.log = options.log ?? consoleLogger;
    this.store = new ReplicaStore(this.now);
    this.clock = new HybridClock(options.nodeId ?? newNodeId(this.random), this.now);
  }

  /** True once `close` ran. */
  get isClosed(): boolean {
    return this.closed;
  }

  /** The action context for plan steps, with the given actor. */
  context(actor: string): ActionContext {
    return {
      userId: this.userId,
      actor,
      read: this.store,
      hlc: () => this.clock.tick(),
      newId: () => uuidv7(this.now, this.random),
      now: this.now,
    };
  }

  /** Starts from what the local database held: rows first (their HLCs teach
   *  the clock), then the stored outbox replayed over them. Malformed rows and
   *  outbox entries are dropped. A stored row fills only a gap: a row the
   *  engine already holds came from the backend or a mutation after the
   *  stored data was written (a late load after a failed one) and is newer.
   *  Mutations dispatched before the restore stay pending after the stored
   *  ones, each `client_id` once. */
  restore(data: LoadedData): void {
    for (const [table, rows] of Object.entries(data.rows)) {
      const valid = rows.filter((r): r is RawRow => isPlainObject(r) && typeof r.id === 'string');
      for (const row of valid) this.learnClock(row);
      for (const row of valid) if (!this.store.peek(table, row.id as string)) this.store.put(table, row);
    }
    const stored = data.outbox.filter((m): m is Mutation => {
      if (isMutation(m)) return true;
      this.log('Lokale DB: ungültiger Eintrag im Ausgang verworfen', m);
      return false;
    });
    const storedIds = new Set(stored.map((m) => m.client_id));
    const earlier = this.pending.filter((m) => !storedIds.has(m.client_id));
    this.pending = [...stored.map((m) => deepFreeze(m)), ...earlier];
    this.pendingChanged();
    for (const m of this.pending) {
      for (const op of m.ops) this.clock.receive(op.hlc);
      this.store.apply(m);
    }
    this.notify();
    if (this.pending.length > 0) this.requestPush();
  }

  /** Builds the mutation of a local action, applies and queues it, and
   *  returns it. Throws `SessionEndedError`, `OnlineOnlyError` or the errors
   *  of `buildMutation`; then nothing is applied, queued or written. */
  dispatch(action: string, input: unknown, actor = 'user'): Mutation {
    if (this.closed) throw new SessionEndedError();
    if (isOnlineAction(action)) throw new OnlineOnlyError(action);
    const mutation = buildMutation(action, this.context(actor), input);
    this.enqueue(mutation);
    return mutation;
  }

  /** Builds the mutation of an online-only action (actor "user") without
   *  applying or queueing it; the network half sends it at once. */
  prepareOnline(action: string, input: unknown): Mutation {
    if (this.closed) throw new SessionEndedError();
    getAction(action);
    if (!isOnlineAction(action)) throw new NotOnlineActionError(action);
    return buildMutation(action, this.context('user'), input);
  }

  /** Queues the inverse of `mutation` (actor "user", `undoes` set) and returns
   *  it, or null when it has no inverse or the inverse is online-only. */
  undo(mutation: Mutation): Mutation | null {
    if (this.closed) throw new SessionEndedError();
    const inverse = mutation.inverse;
    if (!inverse || isOnlineAction(inverse.action)) return null;
    const built = buildMutation(inverse.action, this.context('user'), inverse.payload);
    const undo = deepFreeze({ ...built, undoes: mutation.client_id });
    this.enqueue(undo);
    return undo;
  }

  /** Takes a row from the backend (see `receiveMany`). */
  receive(table: string, row: RawRow): void {
    this.receiveMany(table, [row]);
  }

  /** Takes rows from the backend: their HLCs teach the clock, each replaces
   *  the local row, `acknowledged` mutations (see `trackAcknowledged`) are
   *  replayed over them, they are saved, and every pending mutation is applied
   *  again on top so unacknowledged changes stay visible. Receiving the same
   *  rows again changes nothing. (Rows not received get the pending
   *  mutations once more as well; that is harmless by the field clocks, except
   *  that an update to a row deleted before the outbox began, followed by a
   *  restore in the outbox, shows through on the second pass. The next pull
   *  after the push brings the backend's row and settles it.) */
  receiveMany(table: string, rows: readonly RawRow[], acknowledged: readonly Mutation[] = []): void {
    const valid = rows.filter((r) => isPlainObject(r) && typeof r.id === 'string');
    if (valid.length === 0) return;
    for (const row of valid) this.learnClock(row);
    for (const row of valid) this.store.put(table, row);
    if (acknowledged.length > 0) this.replayAcknowledged(table, valid, acknowledged);
    if (this.held) this.markHeld(table, valid.map((r) => r.id as string));
    else {
      // What is stored is the backend's row (with acknowledged changes it
      // lacked), not the pending ones: those live in the outbox.
      const copies = acknowledged.length > 0 ? valid.map((r) => cloneJson(this.store.peek(table, r.id as string) ?? r)) : valid.map((r) => cloneJson(r));
      this.queueWrite((db) => db.saveRows(table, copies));
    }
    for (const m of this.pending) this.store.apply(m);
    this.notify();
  }

  /** Drops rows the backend no longer shows to the user. */
  forget(table: string, ids: readonly string[]): void {
    if (ids.length === 0) return;
    this.store.remove(table, ids);
    if (this.held) this.markHeld(table, ids);
    else {
      const copy = [...ids];
      this.queueWrite((db) => db.deleteRows(table, copy));
    }
    this.notify();
  }

  /** True while a pending mutation has an operation on row `id`. */
  isPending(id: string): boolean {
    if (!this.pendingRows) {
      this.pendingRows = new Set();
      for (const m of this.pending) for (const op of m.ops) this.pendingRows.add(op.id);
    }
    return this.pendingRows.has(id);
  }

  pendingCount(): number {
    return this.pending.length;
  }

  /** The outbox in order (a copy of the list; the mutations are frozen). */
  pendingMutations(): readonly Mutation[] {
    return [...this.pending];
  }

  /** Seam for the push: removes the mutations with these client ids from the
   *  outbox, saves the outbox and notifies. Returns the removed mutations.
   *  `refused` names those the backend did not apply. */
  acknowledge(clientIds: Iterable<string>, refused: ReadonlySet<string> = new Set()): Mutation[] {
    const ids = new Set(clientIds);
    const removed = this.pending.filter((m) => ids.has(m.client_id));
    if (removed.length === 0) return removed;
    const applied = removed.filter((m) => !refused.has(m.client_id));
    for (const list of this.ackTrackers) list.push(...applied);
    this.pending = this.pending.filter((m) => !ids.has(m.client_id));
    this.pendingChanged();
    if (!this.held) {
      const outbox = [...this.pending];
      this.queueWrite((db) => db.saveOutbox(outbox));
    }
    this.notify();
    return removed;
  }

  /** Collects the row ids of every mutation pending now or enqueued until
   *  `stop`. An answer of the backend requested now may predate the commit
   *  of such a mutation even when it has been acknowledged by the time the
   *  answer arrives, so the answer is no evidence against those rows. */
  trackPendingRows(): PendingRowsTracker {
    const ids = new Set<string>();
    for (const m of this.pending) for (const op of m.ops) ids.add(op.id);
    this.trackers.add(ids);
    return {
      has: (id) => ids.has(id),
      stop: () => {
        this.trackers.delete(ids);
      },
    };
  }

  /** Collects the mutations the backend acknowledged as applied from now
   *  until `stop`. A pulled page requested before such a mutation committed
   *  but received after its acknowledgement shows the row without it, and
   *  it is no longer pending to be replayed; `receiveMany` replays these. */
  trackAcknowledged(): { list(): readonly Mutation[]; stop(): void } {
    const list: Mutation[] = [];
    this.ackTrackers.add(list);
    return {
      list: () => list,
      stop: () => {
        this.ackTrackers.delete(list);
      },
    };
  }

  /** Stores the pull cursor after the rows written before it. */
  saveCursor(cursor: number | null): void {
    if (this.held) this.held.cursor = { value: cursor };
    else void this.queueWrite((db) => db.setCursor(cursor));
  }

  /** Holds every host write until `releaseWrites`. The engine starts this
   *  way until the stored data has been read: writing the outbox before
   *  that would replace the stored outbox with the new mutations alone.
   *  Meanwhile the replica and the outbox live in memory only. */
  holdWrites(): void {
    if (!this.held) this.held = { rows: new Map(), cursor: null, later: [] };
  }

  /** True while host writes are held. */
  get writesHeld(): boolean {
    return this.held !== null;
  }

  /** Ends the hold with one queued write: `first` (for example a reset of
   *  another user's data), then the whole outbox, then the current state of
   *  every row that changed meanwhile or that a pending mutation touches
   *  (saved, or deleted when the replica no longer holds it), then the
   *  cursor, then the other writes asked for meanwhile. */
  releaseWrites(first?: (db: LocalDb) => Promise<void>): Promise<void> {
    const held = this.held;
    if (!held) return this.writes;
    this.held = null;
    for (const m of this.pending) for (const op of m.ops) this.markIn(held, op.table, [op.id]);
    const outbox = [...this.pending];
    const saves: [string, Readonly<RawRow>[]][] = [];
    const deletes: [string, string[]][] = [];
    for (const [table, ids] of held.rows) {
      const rows: Readonly<RawRow>[] = [];
      const gone: string[] = [];
      for (const id of ids) {
        const row = this.store.peek(table, id);
        if (row) rows.push(row);
        else gone.push(id);
      }
      if (rows.length > 0) saves.push([table, rows]);
      if (gone.length > 0) deletes.push([table, gone]);
    }
    const cursor = held.cursor;
    this.queueWrite(async (db) => {
      if (first) await first(db);
      await db.saveOutbox(outbox);
      for (const [table, rows] of saves) await db.saveRows(table, rows);
      for (const [table, ids] of deletes) await db.deleteRows(table, ids);
      if (cursor) await db.setCursor(cursor.value);
    });
    for (const write of held.later) this.queueWrite(write);
    return this.writes;
  }

  /** Registers a listener called after every change of the replica or the
   *  outbox; returns the function that removes it. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Shuts the engine down: later dispatches fail, listeners are dropped. */
  close(): void {
    this.closed = true;
    this.listeners.clear();
  }

  /** Resolves when every host write queued so far has finished. While
   *  writes are held nothing is queued; see `writesHeld`. */
  whenWritten(): Promise<void> {
    return this.writes;
  }

  /** Queues a host write after all earlier ones, whether they succeeded or
   *  not. A failure is logged and otherwise ignored. Without a database,
   *  nothing happens; while writes are held, it waits for the release. */
  queueWrite(write: (db: LocalDb) => Promise<void>): Promise<void> {
    const db = this.db;
    if (!db) return this.writes;
    if (this.held) {
      this.held.later.push(write);
      return this.writes;
    }
    this.writes = this.writes.then(() => write(db)).catch((e: unknown) => this.log(WRITE_FAILED, e));
    return this.writes;
  }

  /** Seam for the push: called when the outbox has something to send. */
  protected requestPush(): void {}

  /** Applies and appends a mutation, then writes the outbox before the rows
   *  it explains, in one queued host write. */
  protected enqueue(mutation: Mutation): void {
    this.store.apply(mutation);
    this.pending.push(mutation);
    this.pendingChanged();
    for (const ids of this.trackers) for (const op of mutation.ops) ids.add(op.id);
    if (this.held) {
      for (const op of mutation.ops) this.markHeld(op.table, [op.id]);
      this.notify();
      this.requestPush();
      return;
    }
    const outbox = [...this.pending];
    const byTable = new Map<string, Map<string, Readonly<RawRow>>>();
    for (const op of mutation.ops) {
      const row = this.store.peek(op.table, op.id);
      if (!row) continue;
      let rows = byTable.get(op.table);
      if (!rows) byTable.set(op.table, (rows = new Map()));
      rows.set(op.id, row);
    }
    this.queueWrite(async (db) => {
      await db.saveOutbox(outbox);
      for (const [table, rows] of byTable) await db.saveRows(table, [...rows.values()]);
    });
    this.notify();
    this.requestPush();
  }

  protected notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (e) {
        this.log('Listener fehlgeschlagen', e);
      }
    }
  }

  private pendingChanged(): void {
    this.pendingRows = null;
  }

  /** Applies the operations of acknowledged mutations to the rows just
   *  received, by the field clocks. The backend merged them by the same
   *  rules, so this only brings back what a page older than their commit
   *  lacks; a delete is skipped when the row's deletion stamp is already
   *  newer (a later restore), since a delete would otherwise always win. */
  private replayAcknowledged(table: string, rows: readonly RawRow[], acknowledged: readonly Mutation[]): void {
    const received = new Set(rows.map((r) => r.id as string));
    for (const m of acknowledged) {
      const ops = m.ops.filter((op) => {
        if (op.table !== table || !received.has(op.id)) return false;
        if (op.kind !== 'delete') return true;
        const clock = this.store.peek(table, op.id)?.field_clock;
        const stamp = isPlainObject(clock) && typeof clock.deleted_at === 'string' ? clock.deleted_at : '';
        return stamp < op.hlc;
      });
      if (ops.length > 0) this.store.apply({ ops });
    }
  }

  private markHeld(table: string, ids: readonly string[]): void {
    if (this.held) this.markIn(this.held, table, ids);
  }

  private markIn(held: HeldWrites, table: string, ids: readonly string[]): void {
    let set = held.rows.get(table);
    if (!set) held.rows.set(table, (set = new Set()));
    for (const id of ids) set.add(id);
  }

  private learnClock(row: RawRow): void {
    const fc = row.field_clock;
    if (!isPlainObject(fc)) return;
    for (const key in fc) this.clock.receive(fc[key]);
  }
}
