/** Randomized convergence against the stand-in: clients of two users act at
 *  random, go offline and online, restart, and lose or duplicate requests
 *  and answers, while the server applies whatever arrives. On top come the
 *  faults of simFaults.ts (a client with a far-off clock, malformed
 *  mutations inside real batches, all sessions of a user revoked in the
 *  middle of a push) and local loads that fail after a restart. At the end
 *  every replica equals the server's rows that its user may see, every
 *  change made was acknowledged, and no acknowledged change is lost.
 *
 *  Each run is driven by a seed (printed on failure). TOVIRA_SIM_SEEDS takes
 *  a list ("1,3,5") or a range ("1-10000"); TOVIRA_SIM_STEPS the actions per
 *  seed. A fresh stand-in serves every TOVIRA_SIM_SEEDS_PER_BACKEND seeds.
 *  TOVIRA_SIM_CONCURRENT runs that many seeds at once (they mostly wait on
 *  the network and on timers); run vitest with --maxConcurrency to match.
 *  The last line says how many seeds ran clean. */
import { afterAll, it, type ExpectStatic, type TestContext } from 'vitest';
import { SYNC_TABLES } from '../../src/core/net/api';
import { FakeTime } from '../../src/core/net/testing/fakeTime';
import type { Mutation } from '../../src/core/mutations/types';
import type { BackendInfo } from './globalSetup';
import { describeBackend, freshEmail, replicaRows, serverRows, waitFor } from './harness';
import { BackendPool, openDevice, signedIn, whenReady, type SimDevice } from './simDevice';
import { DRIFT_LIMIT_MS, FaultLog, faultyTransport, rng, stampsWithinDrift, type ClientFaults, type Rng } from './simFaults';

/** "1,3,5" or "1-100" (or both: "1-10,23"). */
function parseSeeds(text: string): number[] {
  return text.split(',').flatMap((part) => {
    const range = /^(\d+)-(\d+)$/.exec(part.trim());
    if (!range) return [Number(part)];
    const out: number[] = [];
    for (let s = Number(range[1]); s <= Number(range[2]); s++) out.push(s);
    return out;
  });
}

const SEEDS = parseSeeds(process.env.TOVIRA_SIM_SEEDS ?? '1,3,5,11,23');
const STEPS = Number(process.env.TOVIRA_SIM_STEPS ?? 60);
const CONCURRENT = Number(process.env.TOVIRA_SIM_CONCURRENT ?? 1);
const pool = new BackendPool(Number(process.env.TOVIRA_SIM_SEEDS_PER_BACKEND ?? 40));

interface Client {
  d: SimDevice;
  readonly user: number;
  readonly time: FakeTime;
  readonly made: Mutation[];
  readonly faults: ClientFaults;
  /** The user's revocation count when this device last signed in. */
  signedInAt: number;
}

/** Outcome of all seeds of this run. */
const tally = {
  seeds: 0,
  /** Settled with zero divergence and zero lost acknowledged changes. */
  consistent: 0,
  /** Consistent, and every fault was handled as it should be. */
  clean: 0,
  failed: { unsettled: [] as number[], divergence: [] as number[], lost: [] as number[], faults: [] as number[] },
  injected: { farFuture: 0, malformed: 0, revocations: 0, failedLoads: 0, restarts: 0 },
  /** Changes held in memory only (their local database could not be read)
   *  and not yet sent when the program restarted: lost by design, counted
   *  apart from lost acknowledged changes. */
  droppedUnreadable: 0,
};

afterAll(() => {
  pool.stop();
  const f = tally.failed;
  const i = tally.injected;
  console.log(
    `faults injected: ${i.farFuture} far-future mutations, ${i.malformed} malformed mutations, ${i.revocations} revocations, ` +
      `${i.restarts} restarts with ${i.failedLoads} failed local loads; ${pool.started} stand-in processes; ` +
      `${tally.droppedUnreadable} unsent changes dropped by a restart while their local database could not be read`,
  );
  console.log(
    `convergence: ${tally.seeds} seeds, ${tally.consistent} with zero divergence and zero lost acknowledged changes, ` +
      `${tally.clean} of them with every fault handled; ` +
      `did not settle ${f.unsettled.length} [${f.unsettled.slice(0, 20).join(',')}], diverged ${f.divergence.length} [${f.divergence.slice(0, 20).join(',')}], lost changes ${f.lost.length} [${f.lost.slice(0, 20).join(',')}], ` +
      `faults mishandled ${f.faults.length} [${f.faults.slice(0, 20).join(',')}]`,
  );
});

/** One random local action on a client's own data; now and then one the
 *  backend must refuse (a task in another user's project). */
function act(c: Client, r: Rng, foreignProjects: readonly string[]): void {
  const s = c.d.controller.getState();
  if (s.status !== 'ready') return;
  const tasks = s.tasks;
  const projects = s.projects;
  const task = tasks.length > 0 ? r.pick(tasks) : null;
  const choices: [string, unknown][] = [['task.create', { title: `t${Math.floor(r.next() * 1e6)}`, ...(projects.length > 0 && r.chance(0.3) ? { project_id: r.pick(projects).id } : {}) }]];
  if (foreignProjects.length > 0 && r.chance(0.35)) choices.push(['task.create', { title: 'refused', project_id: r.pick(foreignProjects) }]);
  if (r.chance(0.25)) choices.push(['project.create', { name: `p${Math.floor(r.next() * 1e6)}` }]);
  if (r.chance(0.2)) choices.push(['note.create', { title: `n${Math.floor(r.next() * 1e6)}`, body: 'x' }]);
  if (task) {
    choices.push(
      ['task.update', { id: task.id, patch: { title: `u${Math.floor(r.next() * 1e6)}` } }],
      ['task.update', { id: task.id, patch: { notes: `n${Math.floor(r.next() * 1e6)}`, priority: Math.floor(r.next() * 4) } }],
      ['task.complete', { id: task.id }],
      ['task.delete', { id: task.id }],
    );
  }
  const [action, input] = r.pick(choices);
  try {
    const m = c.d.controller.dispatch(action, input);
    if (m) c.made.push(m);
  } catch {
    // an input the plan refuses (e.g. completing a done task) changes nothing
  }
}

async function runSeed(seed: number, expect: ExpectStatic): Promise<void> {
  const backend = await pool.acquire();
  const started: SimDevice[] = [];
  try {
    await simulate(seed, expect, backend.info, started);
  } finally {
    for (const d of started) d.stop();
    backend.release();
  }
}

async function simulate(seed: number, expect: ExpectStatic, backend: BackendInfo, started: SimDevice[]): Promise<void> {
  const r = rng(seed);
  const log = new FaultLog();
  const emails = [freshEmail(`sim${seed}a`), freshEmail(`sim${seed}b`)];
  const revoked = [0, 0];
  const layout = [0, 0, 1, 0];
  // Which faults this seed has: each in about half of the seeds.
  const farOff = r.chance(0.5) ? Math.floor(r.next() * layout.length) : -1;
  const malformedRate = r.chance(0.5) ? 0.15 : 0;
  const revokeRate = r.chance(0.5) ? 0.05 : 0;
  const restartRate = r.chance(0.5) ? 0.05 : 0;
  let failedLoads = 0;
  let restarts = 0;
  const droppedUnreadable = new Set<string>();

  const clients: Client[] = [];
  for (const [index, user] of layout.entries()) {
    const time = new FakeTime();
    const d = await openDevice({ backend, email: emails[user]!, time });
    started.push(d);
    const faults: ClientFaults = {
      lossy: true,
      farOffClock: index === farOff,
      malformedRate,
      revokeRate,
      onRevoked: () => {
        revoked[user]! += 1;
        // A few revocations per seed are enough; each costs sign-ins.
        if (log.revocations >= 3) for (const c of clients) c.faults.revokeRate = 0;
      },
    };
    d.net.transport = faultyTransport(r, log, faults, () => backend.url);
    clients.push({ d, user, time, made: [], faults, signedInAt: 0 });
  }

  /** The user signs in again on a device whose session ended: revoked
   *  (the device learns it, once online, when its refresh is refused), or
   *  refused for another reason (a refresh whose answer was lost leaves a
   *  used refresh token, which the server then refuses). */
  const needsSignIn = (c: Client): boolean => c.signedInAt < revoked[c.user]! || c.d.session.getState().status === 'signedOut';
  const signInAgain = async (c: Client): Promise<void> => {
    const target = revoked[c.user]!;
    // Offline, the device cannot learn that its session ended.
    c.d.net.online = true;
    c.d.events.fire('online');
    const token = c.d.session.accessToken();
    if (token && c.d.session.getState().status === 'signedIn' && c.signedInAt < target) {
      const probe = await fetch(`${backend.url}/auth/v1/user`, { headers: { apikey: backend.anonKey, authorization: `Bearer ${token}` } });
      await probe.arrayBuffer();
      if (probe.ok) {
        // This session began after the revocation.
        c.signedInAt = target;
        return;
      }
      // The refresh falls due; a refresh request lost on the way is retried
      // 30 s later.
      await c.time.advance(3_600_000);
      await waitFor(async () => {
        if (c.d.session.getState().status === 'signedOut') return true;
        await c.time.advance(30_000);
        return false;
      }, 'refused refresh').catch((e: Error) => {
        throw new Error(`${e.message}: session ${c.d.session.getState().status}, timers due in ${c.time.pending().slice(0, 8).join(',')} ms`);
      });
    }
    c.signedInAt = target;
    await signedIn(c.d);
    await whenReady(c.d);
  };

  /** The program restarts on its local database and stored token, with a
   *  connection (without one the session cannot be restored); its first
   *  loads fail (a locked or unreadable database), and the user acts at once. */
  const restart = async (c: Client): Promise<void> => {
    restarts += 1;
    // While the local database cannot be read, unsent changes live in memory
    // only (writing the outbox then would replace the stored one unread); a
    // restart in that state drops them. Counted apart, not as lost changes.
    const engine = c.d.controller.engine();
    if (engine?.writesHeld) for (const m of engine.pendingMutations()) droppedUnreadable.add(m.client_id);
    c.d.stop();
    c.d.net.online = true;
    c.d.db.failNextLoads = 1 + Math.floor(r.next() * 2);
    c.signedInAt = revoked[c.user]!;
    const before = c.d.db.failedLoads;
    c.d = await openDevice({ backend, email: emails[c.user]!, time: c.time, replaces: c.d });
    started.push(c.d);
    failedLoads += c.d.db.failedLoads - before;
  };

  const foreignOf = (c: Client) =>
    clients
      .filter((o) => o.user !== c.user)
      .flatMap((o) => {
        const s = o.d.controller.getState();
        return s.status === 'ready' ? s.projects.map((p) => p.id) : [];
      });

  for (let step = 0; step < STEPS; step++) {
    const c = r.pick(clients);
    if (needsSignIn(c) && r.chance(0.5)) {
      await signInAgain(c);
      continue;
    }
    const roll = r.next();
    if (roll < 0.55) act(c, r, foreignOf(c));
    else if (roll < 0.65) {
      c.d.net.online = !c.d.net.online;
      c.d.events.fire(c.d.net.online ? 'online' : 'offline');
    } else if (roll < 0.8) await c.d.controller.reload();
    else if (roll < 0.8 + restartRate) {
      await restart(c);
      act(c, r, foreignOf(c));
    } else await c.time.advance(1 + Math.floor(r.next() * 20_000));
    if (r.chance(0.3)) await new Promise((res) => setTimeout(res, 5));
  }

  // Settle: reliable network, everyone signed in and online, outboxes
  // drained, two reloads.
  for (const c of clients) c.faults.lossy = false;
  for (const c of clients) if (needsSignIn(c)) await signInAgain(c);
  for (const c of clients) {
    c.d.net.online = true;
    c.d.events.fire('online');
  }
  await waitFor(async () => {
    // A revocation decided before the network turned reliable may land
    // now, and a long wait lets refreshes fall due.
    for (const c of clients) if (needsSignIn(c)) await signInAgain(c);
    for (const c of clients) await c.time.advance(300_000);
    return clients.every((c) => c.d.controller.engine()?.pendingCount() === 0);
  }, 'outboxes drained', 30_000).catch((e: Error) => {
    // Where each client's push stands: a push that never ends, a retry that
    // is never due and a held write tell different faults apart.
    const what = clients.map((c) => {
      const e = c.d.controller.engine();
      const push = e ? `${e.pushInFlight ? 'push in flight' : 'no push'}, ${e.retryScheduled ? 'retry scheduled' : 'no retry'}, ${e.retryAttempts} attempts${e.writesHeld ? ', writes held' : ''}` : 'no engine';
      return `${c.d.session.getState().status}/${c.d.controller.getState().status}/${e?.pendingCount() ?? '-'} pending (${push}; online ${c.d.net.online})`;
    });
    const last = [...log.status.entries()].slice(-3);
    throw new Error(`${e.message}: clients ${what.join(', ')}; last answers ${JSON.stringify(last)}`);
  });
  for (const c of clients) if (needsSignIn(c)) await signInAgain(c);
  for (let round = 0; round < 2; round++) for (const c of clients) await c.d.controller.reload();
  const rejected = [...log.status.values()].filter((v) => v === 'rejected').length;
  console.log(
    `seed ${seed}: ${clients.reduce((n, c) => n + c.made.length, 0)} mutations, ${rejected} rejected; ` +
      `${log.farFuture.size} far-future, ${log.malformed.size} malformed, ${log.revocations} revocations, ${restarts} restarts (${failedLoads} failed loads)`,
  );
  tally.injected.farFuture += log.farFuture.size;
  tally.injected.malformed += log.malformed.size;
  tally.injected.revocations += log.revocations;
  tally.injected.restarts += restarts;
  tally.droppedUnreadable += droppedUnreadable.size;
  tally.injected.failedLoads += failedLoads;

  const servers = new Map<number, Map<string, Map<string, Record<string, unknown>>>>();
  for (const c of clients) {
    if (servers.has(c.user)) continue;
    const tables = new Map<string, Map<string, Record<string, unknown>>>();
    for (const t of SYNC_TABLES) tables.set(t, await serverRows(c.d, t));
    servers.set(c.user, tables);
  }

  const checks: Promise<unknown>[] = [];
  checks.push(check(seed, 'divergence', async () => {
    for (const c of clients) {
      expect(c.d.controller.getState()).toMatchObject({ status: 'ready', online: true });
      const state = c.d.controller.getState();
      const tasks = state.status === 'ready' ? state.tasks : [];
      expect(tasks.filter((t) => t.title === 'refused')).toEqual([]);
      for (const table of SYNC_TABLES) {
        expect(replicaRows(c.d, table), `client of user ${c.user}, table ${table}`).toEqual(servers.get(c.user)!.get(table));
      }
    }
  }));

  checks.push(check(seed, 'faults', async () => {
    // One malformed mutation never takes the valid ones of its batch down,
    // and is never applied.
    expect(log.batchesRefused, 'batches refused whole').toEqual([]);
    for (const [id, { name, rows }] of log.malformed) {
      if (!log.malformedAnswered.has(id)) continue;
      expect(log.status.get(id), `malformed mutation (${name}) answered`).toBeUndefined();
      for (const tables of servers.values()) for (const t of tables.values()) for (const row of rows) expect(t.has(row), `row of a malformed mutation (${name})`).toBe(false);
    }
    // Far-future stamps are refused, so they never reach the other clients.
    // A change dropped by a restart while its database could not be read
    // may never have been answered (its answer lost before the restart); a
    // far-future stamp it brought to the server still fails the stamp check
    // below.
    for (const id of log.farFuture) {
      if (droppedUnreadable.has(id) && !log.status.has(id)) continue;
      expect(log.status.get(id), `far-future mutation ${id}`).toBe('rejected');
    }
    const limit = Date.now() + DRIFT_LIMIT_MS;
    for (const tables of servers.values())
      for (const [table, rows] of tables)
        for (const row of rows.values())
          for (const [field, stamp] of Object.entries((row.field_clock ?? {}) as Record<string, string>))
            expect(Number(stamp.slice(0, 13)) <= limit, `${table}/${row.id}.${field} carries ${stamp}`).toBe(true);
    // No client's clock was dragged along: everything it stamped itself is
    // well-formed and within the drift limit.
    for (const c of clients) for (const m of c.made) expect(stampsWithinDrift(m), `stamps of ${m.action} ${m.client_id}`).toBe(true);
  }));

  checks.push(check(seed, 'lost', async () => {
    // Every change made reached the server (applied or refused there):
    // nothing unsent was dropped on the way, restarts and sign-ins included.
    for (const c of clients)
      for (const m of c.made)
        if (!droppedUnreadable.has(m.client_id)) expect(log.status.get(m.client_id), `mutation ${m.action} ${m.client_id} never acknowledged`).toBeDefined();

    // No acknowledged change is lost: every field written by an applied
    // mutation to a row that is still live carries on the server a clock at
    // least as new, and where it is the newest write, its value.
    const newest = new Map<string, { hlc: string; value: unknown; user: number }>();
    // Rows whose insert the backend took; writes to a row whose insert was
    // refused have nothing to land on.
    const inserted = new Set<string>();
    for (const c of clients) {
      for (const m of c.made) {
        if (log.status.get(m.client_id) === 'rejected') continue;
        // Dropped unsent by a restart over an unreadable database: the
        // server never saw it, so it has no row or field to compare.
        if (droppedUnreadable.has(m.client_id) && !log.status.has(m.client_id)) continue;
        for (const op of m.ops) {
          if (op.kind !== 'insert' && op.kind !== 'update') continue;
          if (op.kind === 'insert') inserted.add(`${c.user}|${op.table}|${op.id}`);
          for (const [field, value] of Object.entries(op.values)) {
            const key = `${c.user}|${op.table}|${op.id}|${field}`;
            const prev = newest.get(key);
            if (!prev || op.hlc > prev.hlc) newest.set(key, { hlc: op.hlc, value, user: c.user });
          }
        }
      }
    }
    for (const [key, w] of newest) {
      const [, table, id, field] = key.split('|') as [string, string, string, string];
      if (!inserted.has(`${w.user}|${table}|${id}`)) continue;
      const row = servers.get(w.user)!.get(table)?.get(id);
      expect(row, `row ${table}/${id} lost`).toBeDefined();
      // Writes to a deleted row are ignored by the merge rule (the delete wins).
      if (row!.deleted_at !== null) continue;
      const clock = (row!.field_clock as Record<string, string>)[field];
      expect(clock !== undefined && clock >= w.hlc, `${table}/${id}.${field} lost a write: ${JSON.stringify({ w, row })}`).toBe(true);
      if (clock === w.hlc) expect(row![field], `${table}/${id}.${field}`).toEqual(w.value);
    }
  }));
  // Every group is counted; the first failure fails the seed.
  const outcomes = await Promise.allSettled(checks);
  if (outcomes[0]!.status === 'fulfilled' && outcomes[2]!.status === 'fulfilled') tally.consistent += 1;
  const failure = outcomes.find((o) => o.status === 'rejected');
  if (failure) throw (failure as PromiseRejectedResult).reason;
}

class CheckFailure extends Error {}

/** Runs one group of checks; a failure is counted under `kind`. */
async function check(seed: number, kind: keyof typeof tally.failed, body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (e) {
    tally.failed[kind].push(seed);
    throw new CheckFailure(e instanceof Error ? e.message : String(e), { cause: e });
  }
}

describeBackend('convergence simulation', () => {
  const seeds = CONCURRENT > 1 ? it.concurrent.for(SEEDS) : it.for(SEEDS);
  seeds('seed %i', { timeout: 120_000 }, async (seed: number, { expect }: TestContext) => {
    tally.seeds += 1;
    try {
      await runSeed(seed, expect);
      tally.clean += 1;
    } catch (e) {
      // A seed that failed before its checks never settled (an outbox that
      // did not drain, a device that did not get ready again).
      if (!(e instanceof CheckFailure)) tally.failed.unsettled.push(seed);
      console.error(`convergence simulation failed for seed ${seed} (replay: TOVIRA_SIM_SEEDS=${seed})`);
      throw e instanceof CheckFailure && e.cause ? e.cause : e;
    }
  });
});
