import { describe, expect, it } from 'vitest';
import { SyncError } from '../../account/request';
import type { Mutation } from '../mutations/types';
import { MemoryLocalDb } from '../replica/memoryLocalDb';
import type { PushResult } from './api';
import { NetSyncEngine, type Rejection } from './netSyncEngine';
import { FakeTime, settle } from './testing/fakeTime';

const USER = '0190a000-0000-7000-8000-000000000001';

type Answer = PushResult[] | Error | ((batch: readonly Mutation[]) => PushResult[]);

/** An apply_mutations endpoint that answers from a script; the default
 *  answer applies everything. */
function endpoint(script: Answer[] = []) {
  const calls: Mutation[][] = [];
  return {
    calls,
    api: {
      async applyMutations(_token: string, batch: readonly Mutation[]): Promise<PushResult[]> {
        calls.push([...batch]);
        const next = script.shift() ?? ((b: readonly Mutation[]) => b.map((m) => ({ client_id: m.client_id, status: 'applied' as const })));
        if (next instanceof Error) throw next;
        return typeof next === 'function' ? next(batch) : next;
      },
    },
  };
}

function setup(script: Answer[] = [], opts: { token?: () => string | null } = {}) {
  const time = new FakeTime();
  let offline = false;
  const ep = endpoint(script);
  const connectivity: boolean[] = [];
  const rejected: Rejection[] = [];
  const db = new MemoryLocalDb();
  const engine = new NetSyncEngine({
    userId: USER,
    db,
    token: opts.token ?? (() => (offline ? null : 'token')),
    now: time.now,
    scheduler: time,
    api: ep.api,
    jitter: () => 0.5,
    onConnectivity: (o) => connectivity.push(o),
    onRejected: (r) => rejected.push(...r),
    log: () => {},
  });
  const create = (title: string) => engine.dispatch('task.create', { title });
  /** Dispatches while no token is there, so the mutations wait together. */
  const queued = (...titles: string[]) => {
    offline = true;
    const made = titles.map(create);
    offline = false;
    return made;
  };
  return { time, ep, engine, connectivity, rejected, db, create, queued };
}

describe('push', () => {
  it('sends 450 pending mutations as 200, 200 and 50, in order', async () => {
    const { ep, engine, queued } = setup();
    const made = queued(...Array.from({ length: 450 }, (_, i) => `t${i}`));
    await engine.online();
    expect(ep.calls.map((b) => b.length)).toEqual([200, 200, 50]);
    expect(ep.calls.flat().map((m) => m.client_id)).toEqual(made.map((m) => m.client_id));
    expect(engine.pendingCount()).toBe(0);
  });

  it('keeps what the answer did not list and sends it in the next round', async () => {
    const { ep, engine, queued } = setup([(b) => [{ client_id: b[1]!.client_id, status: 'applied' }]]);
    const [a, b, c] = queued('a', 'b', 'c') as [Mutation, Mutation, Mutation];
    await engine.online();
    expect(ep.calls.map((x) => x.map((m) => m.client_id))).toEqual([
      [a.client_id, b.client_id, c.client_id],
      [a.client_id, c.client_id],
    ]);
    expect(engine.pendingCount()).toBe(0);
  });

  it('treats an empty answer as a failure: outbox unchanged, retry scheduled', async () => {
    const { time, ep, engine, create } = setup([[]]);
    create('a');
    await settle();
    expect(engine.pendingCount()).toBe(1);
    expect(time.pending()).toEqual([2000]);
    await time.advance(2000);
    expect(ep.calls).toHaveLength(2);
    expect(engine.pendingCount()).toBe(0);
  });

  it('waits 2 s, 4 s … 64 s between failed attempts and reports the lost connection', async () => {
    const fails = Array.from({ length: 7 }, () => new SyncError(0));
    const { time, ep, engine, connectivity, create } = setup(fails);
    create('a');
    await settle();
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      const [wait] = time.pending();
      waits.push(wait!);
      await time.advance(wait! - 1);
      const before = ep.calls.length;
      await time.advance(1);
      expect(ep.calls.length).toBe(before + 1);
    }
    expect(waits).toEqual([2000, 4000, 8000, 16_000, 32_000, 64_000]);
    expect(connectivity.every((c) => c === false)).toBe(true);
    expect(engine.retryAttempts).toBe(7);
  });

  it('retries HTTP errors and malformed answers without reporting the connection lost', async () => {
    const { time, engine, connectivity, create } = setup([new SyncError(500), new SyncError(502)]);
    create('a');
    await settle();
    expect(time.pending()).toEqual([2000]);
    await time.advance(2000);
    expect(time.pending()).toEqual([4000]);
    await time.advance(4000);
    expect(engine.pendingCount()).toBe(0);
    expect(connectivity).toEqual([true]);
    expect(engine.retryAttempts).toBe(0);
  });

  it('pushes at once when the connection returns, without waiting for the timer', async () => {
    const { time, ep, engine, create } = setup([new SyncError(0), new SyncError(0)]);
    create('a');
    await settle();
    await time.advance(2000);
    expect(time.pending()).toEqual([4000]);
    await engine.online();
    expect(ep.calls).toHaveLength(3);
    expect(engine.pendingCount()).toBe(0);
    expect(time.pending()).toEqual([]);
  });

  it('waits for a token without sending', async () => {
    let token: string | null = null;
    const { time, ep, engine, create } = setup([], { token: () => token });
    create('a');
    await settle();
    expect(ep.calls).toHaveLength(0);
    token = 'now';
    await time.advance(2000);
    expect(ep.calls).toHaveLength(1);
    expect(engine.pendingCount()).toBe(0);
  });

  it('hands rejections over after they left the outbox with the others', async () => {
    const { engine, rejected, queued } = setup([
      (b) => [
        { client_id: b[0]!.client_id, status: 'rejected', code: '42501' },
        { client_id: b[1]!.client_id, status: 'duplicate' },
      ],
    ]);
    queued('x', 'y');
    await engine.online();
    expect(engine.pendingCount()).toBe(0);
    expect(rejected.map((r) => [r.mutation.payload.title, r.code])).toEqual([['x', '42501']]);
  });

  it('stops retrying once closed', async () => {
    const { time, engine, create } = setup([new SyncError(0)]);
    create('a');
    await settle();
    expect(time.pending()).toHaveLength(1);
    engine.close();
    expect(time.pending()).toEqual([]);
  });

  // A change made while a push is ending (its last answer is in, the outbox
  // looked empty, but the push has not let go yet) must still be sent: the
  // engine may not sit on it until the next change. The dispatch lands at
  // every microtask depth around that moment.
  it.each(Array.from({ length: 12 }, (_, depth) => depth))(
    'sends a change made %i microtasks after the last answer of a push',
    async (depth) => {
      const { ep, engine, create } = setup();
      let answer!: () => void;
      const answered = new Promise<void>((resolve) => (answer = resolve));
      const base = ep.api.applyMutations.bind(ep.api);
      ep.api.applyMutations = async (token, batch) => {
        const results = await base(token, batch);
        if (ep.calls.length === 1) {
          answer();
          await answered;
        }
        return results;
      };
      create('a');
      await answered;
      let later = Promise.resolve();
      for (let i = 0; i < depth; i++) later = later.then(() => {});
      await later;
      create('b');
      await settle();
      expect(ep.calls.flat().map((m) => m.payload.title)).toEqual(["a", "b"]);
      expect(engine.pendingCount()).toBe(0);
    },
  );

  it('a push that fails unexpectedly is retried, not left waiting for the next change', async () => {
    const { time, ep, engine, create } = setup([new TypeError('boom')]);
    create('a');
    await settle();
    expect(time.pending()).toHaveLength(1);
    await time.advance(5_000);
    expect(ep.calls).toHaveLength(2);
    expect(engine.pendingCount()).toBe(0);
  });

  it('a flush during a push returns the running one', async () => {
    const { ep, engine, create } = setup();
    create('a');
    const first = engine.flush();
    expect(engine.flush()).toBe(first);
    await first;
    expect(ep.calls).toHaveLength(1);
  });
});

describe('online actions', () => {
  const PROJECT = '0190a000-0000-7000-8000-0000000000aa';
  const input = { project_id: PROJECT, user_id: USER };

  it('send one mutation alone and leave outbox and replica alone', async () => {
    const { ep, engine } = setup();
    const { mutation, result } = await engine.runOnline('member.remove', input);
    expect(ep.calls).toEqual([[mutation]]);
    expect(result.status).toBe('applied');
    expect(engine.pendingCount()).toBe(0);
  });

  it.each([
    ['no token', {}, null, 401],
    ['network failure', { script: [new SyncError(0)] }, 'token', 0],
    ['answer without the mutation', { script: [[{ client_id: 'other', status: 'applied' }]] }, 'token', 502],
  ] as const)('%s fails with SyncError %i', async (_name, o, token, status) => {
    const { engine, connectivity } = setup('script' in o ? [...o.script] as Answer[] : [], { token: () => token });
    await expect(engine.runOnline('member.remove', input)).rejects.toMatchObject({ name: 'SyncError', status });
    if (status === 0) expect(connectivity).toEqual([false]);
  });

  it('refuses local actions and a closed engine', async () => {
    const { engine } = setup();
    await expect(engine.runOnline('task.create', { title: 'x' })).rejects.toThrow('task.create ist keine Online-Aktion');
    engine.close();
    await expect(engine.runOnline('member.remove', input)).rejects.toThrow('Sitzung beendet');
  });
});
