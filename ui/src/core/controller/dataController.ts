/** DataController: follows the signed-in user of the session, opens a
 *  SyncEngine for that user, restores what the host stored, publishes the
 *  view state, dispatches actions and keeps the undo history.
 *
 * This is the local half; the network half adds reload, refreshIfStale,
 * runOnline, the read-only queries and the realtime feed on the seams marked
 * below (`reload`, `setServerData`, `setOnline`, `cursor`, `engine`). */
import { runProposals, undoBatch, type Proposal, type ProposalOutcome } from '../actions/proposals';
import { systemNow, type Now, type RandomBytes } from '../clock/random';
import type { Mutation } from '../mutations/types';
import type { LocalDb } from '../replica/localDb';
import { SyncEngine, type SyncEngineOptions } from '../replica/syncEngine';
import { consoleLogger, systemScheduler, type Logger, type Scheduler } from '../util/scheduler';
import { EMPTY_SERVER_DATA, type ServerData } from './serverData';
import type { SessionSource } from './session';
import { UndoHistory } from './undoHistory';
import { LOADING, SIGNED_OUT, ViewStateBuilder, type ViewState } from './viewState';

export type ActionListener = (action: string, input: Readonly<Record<string, unknown>>) => void;

/** Delays between attempts to read the local database after a failed
 *  load; the last one repeats. */
export const LOAD_RETRY_MS = [1000, 5000, 15_000, 30_000] as const;

export interface DataControllerOptions {
  readonly session: SessionSource;
  /** The local database (HostLocalDb in the host, MemoryLocalDb outside). */
  readonly db?: LocalDb | null;
  readonly now?: Now;
  readonly random?: RandomBytes;
  readonly scheduler?: Scheduler;
  readonly log?: Logger;
  /** Makes the engine for a user; the network half passes its own subclass. */
  readonly createEngine?: (options: SyncEngineOptions) => SyncEngine;
}

export class DataController {
  protected readonly session: SessionSource;
  protected readonly db: LocalDb | null;
  protected readonly now: Now;
  protected readonly random: RandomBytes | undefined;
  protected readonly scheduler: Scheduler;
  protected readonly log: Logger;
  private readonly createEngine: (options: SyncEngineOptions) => SyncEngine;

  /** The engine of the followed user, or null. */
  protected current: SyncEngine | null = null;
  protected followed: string | null = null;
  /** Pull cursor of the followed user (null until the first pull). */
  protected cursor: number | null = null;
  protected online = true;
  protected server: ServerData = EMPTY_SERVER_DATA;
  /** The last load of the local database failed (retrying). */
  private localDbUnreadable = false;
  private loadTimer: unknown = null;
  /** The outbox of an engine that ended while its writes were held (the
   *  local database never loaded), kept for the same user's next engine. */
  private carried: { readonly userId: string; readonly outbox: readonly Mutation[] } | null = null;

  private state: ViewState = SIGNED_OUT;
  private dirty = false;
  private builder = new ViewStateBuilder();
  private readonly subscribers = new Set<() => void>();
  private readonly actionListeners = new Set<ActionListener>();
  private readonly undos = new UndoHistory();
  private unsubscribeEngine: (() => void) | null = null;
  /** Settles when the host writes of earlier engines (and a sign-out wipe)
   *  are done; a new engine loads only after that. */
  private previousWrites: Promise<void> = Promise.resolve();

  constructor(options: DataControllerOptions) {
    this.session = options.session;
    this.db = options.db ?? null;
    this.now = options.now ?? systemNow;
    this.random = options.random;
    this.scheduler = options.scheduler ?? systemScheduler;
    this.log = options.log ?? consoleLogger;
    this.createEngine = options.createEngine ?? ((o) => new SyncEngine(o));
  }

  /** Follows the session now and on every change; returns the function that
   *  stops following and resets. */
  start(): () => void {
    const unsubscribe = this.session.subscribe(() => this.follow());
    this.follow();
    return () => {
      unsubscribe();
      this.reset();
      this.followed = null;
    };
  }

  /** The current view state; the same object until something changed. */
  getState(): ViewState {
    if (this.dirty) {
      this.dirty = false;
      const engine = this.current;
      if (engine) {
        const ready = this.builder.build(
          engine.store,
          engine.userId,
          { online: this.online, pending: engine.pendingCount(), server: this.server, localDbUnreadable: this.localDbUnreadable },
        );
        if (ready) this.state = ready;
      }
    }
    return this.state;
  }

  /** Registers a function called after every change of the view state. */
  subscribe(listener: () => void): () => void {
    this.subscribers.add(listener);
    return () => {
      this.subscribers.delete(listener);
    };
  }

  /** Registers a listener called with the action name and validated input
   *  after each successful dispatch (and, with the network half, online action). */
  onAction(listener: ActionListener): () => void {
    this.actionListeners.add(listener);
    return () => {
      this.actionListeners.delete(listener);
    };
  }

  /** The engine of the signed-in user, or null. */
  engine(): SyncEngine | null {
    return this.current;
  }

  /** Dispatches a local action; returns the mutation, or null without an
   *  engine. Input, plan and online-only errors reach the caller. */
  dispatch(action: string, input: unknown, actor = 'user'): Mutation | null {
    const engine = this.current;
    if (!engine) return null;
    const mutation = engine.dispatch(action, input, actor);
    this.undos.push(mutation);
    this.emitAction(action, mutation.payload);
    return mutation;
  }

  /** Undoes `mutation` (and drops it from the history); null when it cannot
   *  be undone or anything fails. */
  undo(mutation: Mutation): Mutation | null {
    this.undos.remove(mutation.client_id);
    try {
      return this.current?.undo(mutation) ?? null;
    } catch (e) {
      this.log('Rückgängig fehlgeschlagen', e);
      return null;
    }
  }

  /** Undoes the newest entry of the history that can be undone. */
  undoLast(): { original: Mutation; undo: Mutation } | null {
    for (let entry = this.undos.pop(); entry; entry = this.undos.pop()) {
      try {
        const undo = this.current?.undo(entry) ?? null;
        if (undo) return { original: entry, undo };
      } catch (e) {
        this.log('Rückgängig fehlgeschlagen', e);
      }
    }
    return null;
  }

  /** The undo history, oldest first. */
  undoHistory(): readonly Mutation[] {
    return this.undos.list();
  }

  /** Dispatches "profile.update" with `patch`. */
  updateProfile(patch: Record<string, unknown>): Mutation | null {
    return this.dispatch('profile.update', { patch });
  }

  /** Replaces one key of the profile's `settings` (only while ready). */
  updateSetting(key: string, value: unknown): Mutation | null {
    const state = this.getState();
    if (state.status !== 'ready') return null;
    return this.dispatch('profile.update', { patch: { settings: { ...state.profile.settings, [key]: value } } });
  }

  /** Runs confirmed assistant proposals with actor "ai" (see `runProposals`). */
  confirmProposals(proposals: readonly Proposal[]): ProposalOutcome {
    const engine = this.current;
    return runProposals(proposals, {
      dispatch: (action, payload, actor) => this.dispatch(action, payload, actor),
      taskSortKeys: () => {
        const keys: unknown[] = [];
        if (engine) for (const row of engine.store.scan('tasks')) if (!row.deleted_at) keys.push(row.sort_key);
        return keys;
      },
    });
  }

  /** Undoes a confirmed batch at once, newest first; returns the undo mutations. */
  undoProposals(mutations: readonly Mutation[]): Mutation[] {
    return undoBatch(mutations, (m) => this.undo(m));
  }

  /** Seam for the network half: reload from the backend. The local half has
   *  nothing to load. */
  reload(): Promise<void> {
    return Promise.resolve();
  }

  /** Seam for the network half: replaces the in-memory server data. */
  protected setServerData(data: Partial<ServerData>): void {
    this.server = { ...this.server, ...data };
    this.invalidate();
  }

  /** Seam for the network half: sets the online flag. */
  protected setOnline(online: boolean): void {
    if (this.online === online) return;
    this.online = online;
    this.invalidate();
  }

  /** Marks the view state stale and tells the subscribers. */
  protected invalidate(): void {
    this.dirty = true;
    this.publish();
  }

  private publish(): void {
    for (const s of [...this.subscribers]) {
      try {
        s();
      } catch (e) {
        this.log('Listener fehlgeschlagen', e);
      }
    }
  }

  private setState(state: ViewState): void {
    if (this.state === state) return;
    this.state = state;
    this.dirty = false;
    this.publish();
  }

  protected emitAction(action: string, input: Readonly<Record<string, unknown>>): void {
    for (const l of [...this.actionListeners]) {
      try {
        l(action, input);
      } catch {
        // A listener that throws must not turn a done change into a failure.
      }
    }
  }

  /** Follows the session's user: nothing when unchanged, else reset and, with
   *  a user, open a new engine. */
  protected follow(): void {
    const userId = this.session.userId();
    if (userId === this.followed) return;
    this.reset();
    this.followed = userId;
    if (userId === null) return;
    const engine = this.createEngine({
      userId,
      db: this.db,
      token: () => (this.session.userId() === userId ? this.session.accessToken() : null),
      now: this.now,
      ...(this.random ? { random: this.random } : {}),
      scheduler: this.scheduler,
      log: this.log,
    });
    // Nothing is written before the stored data has been read.
    if (this.db) engine.holdWrites();
    const carried = this.carried;
    this.carried = null;
    if (carried && carried.userId === userId) engine.restore({ rows: {}, outbox: carried.outbox, cursor: null, userId });
    this.current = engine;
    this.builder = new ViewStateBuilder();
    this.unsubscribeEngine = engine.subscribe(() => this.invalidate());
    this.setState(LOADING);
    void this.open(engine);
  }

  /** Loads what the host stored, then reloads. The engine's writes are
   *  held until the load succeeds (see `loadInto`); a failed load is retried
   *  on a timer while the engine works from memory. */
  protected async open(engine: SyncEngine): Promise<void> {
    if (this.db) {
      try {
        await this.previousWrites;
      } catch {
        // Failures of earlier writes were logged where they happened.
      }
      if (this.current !== engine) return;
      const loaded = await this.loadInto(engine);
      if (this.current !== engine) return;
      if (!loaded) this.scheduleLoad(engine, 0);
    }
    this.invalidate();
    await this.reload();
  }

  /** Reads the stored data into `engine` and lets its writes flow. The same
   *  user's data is merged with what the engine holds (stored outbox first,
   *  then the mutations made meanwhile, each once); another user's data, or
   *  a fresh file, is wiped and given this engine's state. Returns false
   *  when the load failed: the writes stay held, so the stored outbox is
   *  never overwritten by one that does not contain it. */
  private async loadInto(engine: SyncEngine): Promise<boolean> {
    const db = this.db;
    if (!db) return true;
    let data: Awaited<ReturnType<LocalDb['load']>>;
    try {
      data = await db.load();
    } catch (e) {
      this.log('Lokale DB: Laden fehlgeschlagen', e);
      if (this.current === engine && !this.localDbUnreadable) {
        this.localDbUnreadable = true;
        this.invalidate();
      }
      return false;
    }
    if (this.current !== engine) return true;
    if (data.userId === engine.userId) {
      // A pull that already ran from memory is newer than the stored cursor.
      if (this.cursor === null) this.cursor = data.cursor;
      engine.restore(data);
      void engine.releaseWrites();
    } else {
      // Through the engine's write chain, so the wipe cannot overtake or be
      // overtaken by this engine's own writes.
      void engine.releaseWrites((d) => d.reset(engine.userId));
    }
    if (this.localDbUnreadable) {
      this.localDbUnreadable = false;
      this.invalidate();
    }
    return true;
  }

  private scheduleLoad(engine: SyncEngine, attempt: number): void {
    this.cancelLoad();
    const delay = LOAD_RETRY_MS[Math.min(attempt, LOAD_RETRY_MS.length - 1)]!;
    this.loadTimer = this.scheduler.setTimeout(() => {
      this.loadTimer = null;
      if (this.current !== engine) return;
      void this.loadInto(engine).then((loaded) => {
        if (this.current !== engine) return;
        if (!loaded) return this.scheduleLoad(engine, attempt + 1);
        // Stored rows the backend no longer shows are dropped by the next
        // reconcile; stored mutations are pushed.
        void this.reload();
      });
    }, delay);
  }

  private cancelLoad(): void {
    if (this.loadTimer !== null) {
      this.scheduler.clearTimeout(this.loadTimer);
      this.loadTimer = null;
    }
  }

  /** Drops the followed user's engine and in-memory data; on a sign-out by
   *  the user also wipes the host database. Publishes "signedOut". */
  protected reset(): void {
    this.cancelLoad();
    this.localDbUnreadable = false;
    if (this.followed !== null) {
      this.unsubscribeEngine?.();
      this.unsubscribeEngine = null;
      const old = this.current;
      // Never stored anywhere: keep them for this user's next sign-in in
      // this window, unless the user signed out on purpose.
      if (old && old.writesHeld && old.pendingCount() > 0 && this.session.signedOutByUser?.() !== true) {
        this.carried = { userId: old.userId, outbox: old.pendingMutations() };
      }
      old?.close();
      this.current = null;
      this.server = EMPTY_SERVER_DATA;
      this.cursor = null;
      this.online = true;
      let writes = old ? old.whenWritten() : this.previousWrites;
      const db = this.db;
      // Only a sign-out the user asked for wipes. A session that ended
      // otherwise (refresh refused, second factor, offline) keeps rows and
      // outbox for the same user's next sign-in; another user's sign-in
      // wipes them when it opens (see `loadInto`).
      if (this.session.signedOutByUser?.() === true && db) {
        // After the old engine's last writes, so none of them lands after the wipe.
        writes = writes
          .then(() => db.reset(null))
          .catch((e: unknown) => this.log('Lokale DB: Zurücksetzen fehlgeschlagen', e));
      }
      this.previousWrites = writes;
    }
    this.undos.clear();
    this.setState(SIGNED_OUT);
  }
}
