/** The SyncEngine with its network half: push of the outbox in batches with
 *  acknowledgement and backoff, and online-only actions sent at once. */
import { SyncError, statusOf } from '../../account/request';
import type { Mutation } from '../mutations/types';
import { SyncEngine, type SyncEngineOptions } from '../replica/syncEngine';
import type { PushResult, SyncApi } from './api';
import { PUSH_BATCH, pushRetryDelay, type Random01 } from './backoff';

export interface Rejection {
  readonly mutation: Mutation;
  readonly code: string | null;
}

export interface NetSyncEngineOptions extends SyncEngineOptions {
  readonly api: Pick<SyncApi, 'applyMutations'>;
  /** Called after the rejected mutations left the outbox with the batch. */
  readonly onRejected?: (rejections: readonly Rejection[]) => void;
  /** Called with false after a network failure, true after any answer. */
  readonly onConnectivity?: (online: boolean) => void;
  /** Jitter source for the push backoff; Math.random by default. */
  readonly jitter?: Random01;
}

export interface OnlineResult {
  readonly mutation: Mutation;
  readonly result: PushResult;
}

export class NetSyncEngine extends SyncEngine {
  private readonly api: Pick<SyncApi, 'applyMutations'>;
  private readonly onRejected: (rejections: readonly Rejection[]) => void;
  private readonly onConnectivity: (online: boolean) => void;
  private readonly jitter: Random01;
  private attempts = 0;
  private timer: unknown = null;
  private flushing: Promise<void> | null = null;
  private flushAgain = false;

  constructor(options: NetSyncEngineOptions) {
    super(options);
    this.api = options.api;
    this.onRejected = options.onRejected ?? (() => {});
    this.onConnectivity = options.onConnectivity ?? (() => {});
    this.jitter = options.jitter ?? Math.random;
  }

  /** Number of failed push attempts since the last answer (for tests and diagnostics). */
  get retryAttempts(): number {
    return this.attempts;
  }

  /** True while a retry timer is waiting. */
  get retryScheduled(): boolean {
    return this.timer !== null;
  }

  /** True while a push waits for its answer (for tests and diagnostics). */
  get pushInFlight(): boolean {
    return this.flushing !== null;
  }

  /** Starts a push unless one is running; resolves when that push ends.
   *
   *  A push sends until the outbox is empty, but between its last look at
   *  the outbox and its end, promise jobs of other code can still run and
   *  dispatch. A flush asked for while a push runs is therefore remembered,
   *  and the push starts again when it ends unless a retry timer already
   *  waits (a failed push keeps its backoff). A push that fails with
   *  anything but a request error is retried the same way, so a change is
   *  never left waiting for the next one. */
  flush(): Promise<void> {
    if (this.flushing) {
      this.flushAgain = true;
      return this.flushing;
    }
    this.flushAgain = false;
    this.flushing = this.push()
      .catch((e: unknown) => {
        if (this.timer === null) this.scheduleRetry();
        throw e;
      })
      .finally(() => {
        this.flushing = null;
        const again = this.flushAgain;
        this.flushAgain = false;
        if (again && this.timer === null && !this.isClosed && this.pending.length > 0) this.requestPush();
      });
    return this.flushing;
  }

  /** The connection is back: forget the backoff and push again once the
   *  running push is done. */
  async online(): Promise<void> {
    this.attempts = 0;
    const running = this.flushing;
    if (running) await running.catch(() => {});
    await this.flush();
  }

  /** Sends one online-only mutation at once, alone; nothing is applied or
   *  queued. Resolves with the mutation and the backend's result for it. */
  async runOnline(action: string, input: unknown): Promise<OnlineResult> {
    const mutation = this.prepareOnline(action, input);
    const token = this.token();
    if (!token) throw new SyncError(401);
    let results: PushResult[];
    try {
      results = await this.api.applyMutations(token, [mutation]);
    } catch (e) {
      if (statusOf(e) === 0) this.onConnectivity(false);
      throw e;
    }
    this.onConnectivity(true);
    const result = results.find((r) => r.client_id === mutation.client_id);
    if (!result) throw new SyncError(502);
    return { mutation, result };
  }

  override close(): void {
    this.cancelRetry();
    super.close();
  }

  protected override requestPush(): void {
    this.flush().catch((e: unknown) => this.log('Senden fehlgeschlagen', e));
  }

  private async push(): Promise<void> {
    this.cancelRetry();
    while (!this.isClosed && this.pending.length > 0) {
      const token = this.token();
      if (!token) return this.scheduleRetry();
      const batch = this.pending.slice(0, PUSH_BATCH);
      let results: PushResult[];
      try {
        results = await this.api.applyMutations(token, batch);
      } catch (e) {
        if (!(e instanceof SyncError)) throw e;
        if (e.status === 0) this.onConnectivity(false);
        return this.scheduleRetry();
      }
      if (this.isClosed) return;
      this.attempts = 0;
      this.onConnectivity(true);
      const inBatch = new Map(batch.map((m) => [m.client_id, m]));
      const acked = new Set<string>();
      const rejections: Rejection[] = [];
      for (const r of results) {
        acked.add(r.client_id);
        const mutation = inBatch.get(r.client_id);
        if (r.status === 'rejected' && mutation) rejections.push({ mutation, code: r.code ?? null });
      }
      // Only ids that are still pending count; an answer about nothing we
      // hold cannot make progress and is retried like a failure.
      const removed = this.acknowledge(acked, new Set(rejections.map((r) => r.mutation.client_id)));
      if (removed.length === 0) return this.scheduleRetry();
      if (rejections.length > 0) {
        try {
          this.onRejected(rejections);
        } catch (e) {
          this.log('Ablehnung nicht verarbeitet', e);
        }
      }
    }
  }

  private scheduleRetry(): void {
    if (this.isClosed) return;
    this.cancelRetry();
    const delay = pushRetryDelay(this.attempts, this.jitter);
    this.attempts += 1;
    this.timer = this.scheduler.setTimeout(() => {
      this.timer = null;
      this.requestPush();
    }, delay);
  }

  private cancelRetry(): void {
    if (this.timer !== null) {
      this.scheduler.clearTimeout(this.timer);
      this.timer = null;
    }
  }
}
