/** Randomized convergence against the stand-in: clients of two users act at
 *  random, go offline and online, and lose or duplicate requests and
 *  answers, while the server applies whatever arrives. At the end every
 *  replica equals the server's rows that its user may see, and no
 *  acknowledged change is lost. Each run is driven by a seed (printed on
 *  failure); TOVIRA_SIM_SEEDS="1,2,3" replays chosen ones. */
import { afterEach, expect, it } from 'vitest';
import type { FetchLike } from '../../src/account/request';
import { SYNC_TABLES } from '../../src/core/net/api';
import { FakeTime } from '../../src/core/net/testing/fakeTime';
import type { Mutation } from '../../src/core/mutations/types';
import { describeBackend, device, freshEmail, replicaRows, serverRows, waitFor, type Device } from './harness';

const SEEDS = (process.env.TOVIRA_SIM_SEEDS ?? '1,3,5,11,23').split(',').map(Number);
const STEPS = Number(process.env.TOVIRA_SIM_STEPS ?? 60);

/** Small seeded generator (mulberry32). */
function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    chance: (p: number) => next() < p,
    pick: <T>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)]!,
  };
}
type Rng = ReturnType<typeof rng>;

/** A transport that, while `lossy`, drops requests, drops answers after the
 *  server acted on them, or sends requests twice. Records the push results
 *  the client actually received. */
function faultyTransport(r: Rng, seen: Map<string, string>) {
  const state = { lossy: true };
  const real: FetchLike = (url, init) => globalThis.fetch(url, init);
  const transport: FetchLike = async (url, init) => {
    const roll = state.lossy ? r.next() : 1;
    if (roll < 0.08) throw new TypeError('request lost');
    let answer = await real(url, init);
    if (roll < 0.16) {
      await answer.arrayBuffer();
      throw new TypeError('answer lost');
    }
    if (roll < 0.24) {
      await answer.arrayBuffer();
      answer = await real(url, init);
    }
    if (url.includes('/rest/v1/rpc/apply_mutations') && answer.ok) {
      const text = await answer.text();
      try {
        for (const res of JSON.parse(text) as { client_id: string; status: string }[]) seen.set(res.client_id, res.status);
      } catch {
        // the client judges malformed answers itself
      }
      return new Response(text, { status: answer.status, headers: answer.headers });
    }
    return answer;
  };
  return { transport, state };
}

interface Client {
  readonly d: Device;
  readonly user: number;
  readonly time: FakeTime;
  readonly made: Mutation[];
}

const started: Device[] = [];
afterEach(() => {
  for (const d of started.splice(0)) d.stop();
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

async function runSeed(seed: number): Promise<void> {
  const r = rng(seed);
  const seen = new Map<string, string>();
  const faults = faultyTransport(r, seen);
  const emails = [freshEmail(`sim${seed}a`), freshEmail(`sim${seed}b`)];
  const layout = [0, 0, 1, 0];
  const clients: Client[] = [];
  for (const user of layout) {
    const time = new FakeTime();
    const d = await device(emails[user]!, { realtime: false, scheduler: time });
    started.push(d);
    d.net.transport = faults.transport;
    clients.push({ d, user, time, made: [] });
  }

  for (let step = 0; step < STEPS; step++) {
    const c = r.pick(clients);
    const roll = r.next();
    if (roll < 0.6) {
      const foreign = clients
        .filter((o) => o.user !== c.user)
        .flatMap((o) => {
          const s = o.d.controller.getState();
          return s.status === 'ready' ? s.projects.map((p) => p.id) : [];
        });
      act(c, r, foreign);
    }
    else if (roll < 0.7) {
      c.d.net.online = !c.d.net.online;
      c.d.events.fire(c.d.net.online ? 'online' : 'offline');
    } else if (roll < 0.85) await c.d.controller.reload();
    else await c.time.advance(1 + Math.floor(r.next() * 20_000));
    if (r.chance(0.3)) await new Promise((res) => setTimeout(res, 5));
  }

  // Settle: reliable network, everyone online, outboxes drained, two reloads.
  faults.state.lossy = false;
  for (const c of clients) {
    c.d.net.online = true;
    c.d.events.fire('online');
  }
  const rejected = () => [...seen.values()].filter((v) => v === 'rejected').length;
  await waitFor(async () => {
    for (const c of clients) await c.time.advance(300_000);
    return clients.every((c) => c.d.controller.engine()!.pendingCount() === 0);
  }, 'outboxes drained', 30_000);
  for (let round = 0; round < 2; round++) for (const c of clients) await c.d.controller.reload();
  console.log(`seed ${seed}: ${clients.reduce((n, c) => n + c.made.length, 0)} mutations, ${rejected()} rejected`);

  for (const c of clients) {
    expect(c.d.controller.getState()).toMatchObject({ status: 'ready', online: true });
    const state = c.d.controller.getState();
    const tasks = state.status === 'ready' ? state.tasks : [];
    expect(tasks.filter((t) => t.title === 'refused')).toEqual([]);
    for (const table of SYNC_TABLES) {
      const server = await serverRows(c.d, table);
      expect(replicaRows(c.d, table), `client of user ${c.user}, table ${table}`).toEqual(server);
    }
  }

  // No acknowledged change is lost: every field written by an acknowledged,
  // not rejected mutation to a row that is still live carries on the server
  // a clock at least as new, and where it is the newest write, its value.
  const newest = new Map<string, { hlc: string; value: unknown; user: number }>();
  // Rows whose insert the backend took; writes to a row whose insert was
  // refused have nothing to land on.
  const inserted = new Set<string>();
  for (const c of clients) {
    for (const m of c.made) {
      const status = seen.get(m.client_id);
      expect(status, `mutation ${m.action} ${m.client_id} never acknowledged`).toBeDefined();
      if (status === 'rejected') continue;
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
  const serverByUser = new Map<number, Map<string, Map<string, Record<string, unknown>>>>();
  for (const c of clients) {
    if (serverByUser.has(c.user)) continue;
    const tables = new Map<string, Map<string, Record<string, unknown>>>();
    for (const t of SYNC_TABLES) tables.set(t, await serverRows(c.d, t));
    serverByUser.set(c.user, tables);
  }
  for (const [key, w] of newest) {
    const [, table, id, field] = key.split('|') as [string, string, string, string];
    if (!inserted.has(`${w.user}|${table}|${id}`)) continue;
    const row = serverByUser.get(w.user)!.get(table)?.get(id);
    expect(row, `row ${table}/${id} lost`).toBeDefined();
    // Writes to a deleted row are ignored by the merge rule (the delete wins).
    if (row!.deleted_at !== null) continue;
    const clock = (row!.field_clock as Record<string, string>)[field];
    expect(clock !== undefined && clock >= w.hlc, `${table}/${id}.${field} lost a write: ${JSON.stringify({ w, row })}`).toBe(true);
    if (clock === w.hlc) expect(row![field], `${table}/${id}.${field}`).toEqual(w.value);
  }
}

describeBackend('convergence simulation', () => {
  it.each(SEEDS)('seed %i', async (seed) => {
    try {
      await runSeed(seed);
    } catch (e) {
      console.error(`convergence simulation failed for seed ${seed} (replay: TOVIRA_SIM_SEEDS=${seed})`);
      throw e;
    }
  }, 120_000);
});
