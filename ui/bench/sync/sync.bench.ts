/** Sync benchmarks against a backend stand-in started here:
 *
 * - sync.full_sync_20000: a full sync (pull of all tables from no cursor plus
 *   reconciliation) of 20,000 rows into an empty replica, beside the raw HTTP
 *   transfer of the same pages and visibility lists (fetch and JSON parse).
 * - sync.change_to_view: from a dispatch on one device to the other device's
 *   view state showing the change (push, realtime signal, 300 ms debounce,
 *   reload), beside the raw HTTP push of one mutation and read of the
 *   changed page.
 *
 * Skipped when no stand-in has been built. */
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { AuthSession } from '../../src/account/session';
import { MemoryTokenStore } from '../../src/account/tokenStore';
import { buildMutation } from '../../src/core/mutations/build';
import { SYNC_TABLES, SyncApi, PULL_COLUMNS } from '../../src/core/net/api';
import { PULL_PAGE } from '../../src/core/net/backoff';
import { NetDataController } from '../../src/core/net/netDataController';
import { NetSyncEngine } from '../../src/core/net/netSyncEngine';
import { fullSync } from '../../src/core/net/pull';
import type { WebSocketFactory } from '../../src/core/net/realtime';
import { FakeTime } from '../../src/core/net/testing/fakeTime';
import { MemoryLocalDb } from '../../src/core/replica/memoryLocalDb';
import { startBackend } from '../../tests/integration/globalSetup';
import { report } from '../core/measure';

const ROWS = 20_000;
const FULL_RUNS = 3;
const CHANGES = 15;

const binaries = ['../../../build-release/tovira-backend', '../../../build/tovira-backend'].map((p) => fileURLToPath(new URL(p, import.meta.url)));
const binary = binaries.find((b) => existsSync(b));

let stopBackend = () => {};
let info: { url: string; anonKey: string } | null = null;

beforeAll(async () => {
  if (!binary) return;
  const started = await startBackend(binary);
  info = started.info;
  stopBackend = () => started.child.kill('SIGTERM');
}, 30_000);
afterAll(() => stopBackend());

async function signIn(email: string): Promise<AuthSession> {
  const opened: string[] = [];
  const session = new AuthSession({ backend: { baseUrl: info!.url, apiKey: info!.anonKey }, siteUrl: `${info!.url}/site`, tokens: new MemoryTokenStore(), openUrl: (u) => void opened.push(u), log: () => {} });
  await session.restore();
  await session.signIn('de');
  const challenge = new URL(opened[0]!).searchParams.get('challenge')!;
  const post = await fetch(`${info!.url}/site/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email, challenge }).toString(),
    redirect: 'manual',
  });
  await session.handleCallback(post.headers.get('location')!);
  expect(session.getState().status).toBe('signedIn');
  return session;
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** The raw transfer of the pages a full sync reads: every page of every
 *  table and the visibility lists, fetched and parsed, nothing else. */
async function rawPages(token: string): Promise<number> {
  const headers = { apikey: info!.anonKey, authorization: `Bearer ${token}` };
  let rows = 0;
  for (const table of SYNC_TABLES) {
    let from = 0;
    for (;;) {
      const select = [...PULL_COLUMNS[table], 'server_seq'].join(',');
      const page = (await (await fetch(`${info!.url}/rest/v1/${table}?select=${select}&server_seq=gt.${from}&order=server_seq&limit=${PULL_PAGE}`, { headers })).json()) as { server_seq: number }[];
      rows += page.length;
      if (page.length < PULL_PAGE) break;
      from = page[page.length - 1]!.server_seq;
    }
  }
  await Promise.all(SYNC_TABLES.map(async (t) => (await fetch(`${info!.url}/rest/v1/${t}?select=id`, { headers })).json()));
  return rows;
}

const run = binary ? describe : describe.skip;

run('sync benchmarks', () => {
  test('full sync of 20,000 rows', async () => {
    const session = await signIn(`bench-full-${Date.now()}@example.org`);
    const token = session.accessToken()!;
    const api = new SyncApi({ baseUrl: info!.url, apiKey: info!.anonKey });
    // Seed through the ordinary push: 20,000 task.create mutations.
    const seeder = new NetSyncEngine({ userId: session.userId()!, token: () => null, api, scheduler: new FakeTime(), log: () => {} });
    const ctx = seeder.context('user');
    const batch: ReturnType<typeof buildMutation>[] = [];
    for (let i = 0; i < ROWS; i++) {
      batch.push(buildMutation('task.create', ctx, { title: `bench ${i}`, notes: 'n'.repeat(40), priority: i % 4 }));
      if (batch.length === 200) await api.applyMutations(token, batch.splice(0));
    }

    const times: number[] = [];
    const baselines: number[] = [];
    for (let run = 0; run <= FULL_RUNS; run++) {
      const engine = new NetSyncEngine({ userId: session.userId()!, db: new MemoryLocalDb(), token: () => token, api, log: () => {} });
      const t0 = performance.now();
      await fullSync(api, token, engine, null);
      await engine.whenWritten();
      const t1 = performance.now();
      expect(engine.store.allIncludingDeleted('tasks')).toHaveLength(ROWS);
      const b0 = performance.now();
      expect(await rawPages(token)).toBe(ROWS);
      const b1 = performance.now();
      if (run > 0) {
        times.push(t1 - t0);
        baselines.push(b1 - b0);
      }
      engine.close();
    }
    report('sync.full_sync_20000', median(times), median(baselines));
  }, 300_000);

  test('change on one device to the other device’s view', async () => {
    const email = `bench-latency-${Date.now()}@example.org`;
    const sa = await signIn(email);
    const sb = await signIn(email);
    const config = { baseUrl: info!.url, apiKey: info!.anonKey };
    const ws = (globalThis as { WebSocket?: WebSocketFactory }).WebSocket;
    expect(ws).toBeDefined();
    const a = new NetDataController({ session: sa, db: new MemoryLocalDb(), backend: config, feed: null, events: null, log: () => {} });
    const b = new NetDataController({ session: sb, db: new MemoryLocalDb(), backend: config, webSocket: ws!, events: null, log: () => {} });
    const stops = [a.start(), b.start()];
    const ready = (c: NetDataController) => c.getState().status === 'ready';
    while (!ready(a) || !ready(b)) await new Promise((r) => setTimeout(r, 10));
    await new Promise((r) => setTimeout(r, 500)); // the feed joins after b's first reload

    const shows = (title: string) => {
      const s = b.getState();
      return s.status === 'ready' && s.tasks.some((t) => t.title === title);
    };
    const times: number[] = [];
    for (let i = 0; i < CHANGES; i++) {
      const title = `latency ${i}`;
      const seen = new Promise<number>((resolve) => {
        const off = b.subscribe(() => {
          if (shows(title)) {
            off();
            resolve(performance.now());
          }
        });
      });
      const t0 = performance.now();
      a.dispatch('task.create', { title });
      times.push((await seen) - t0);
      await new Promise((r) => setTimeout(r, 50));
    }

    // Baseline: the same transfer done by hand: one push, one read of the page.
    const token = sa.accessToken()!;
    const headers = { apikey: info!.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' };
    const engine = a.engine()!;
    const cursor = b.pullCursor() ?? 0;
    const baselines: number[] = [];
    for (let i = 0; i < CHANGES; i++) {
      const m = buildMutation('task.create', engine.context('user'), { title: `raw ${i}` });
      const t0 = performance.now();
      await (await fetch(`${info!.url}/rest/v1/rpc/apply_mutations`, { method: 'POST', headers, body: JSON.stringify({ batch: [m] }) })).json();
      const select = [...PULL_COLUMNS.tasks, 'server_seq'].join(',');
      await (await fetch(`${info!.url}/rest/v1/tasks?select=${select}&server_seq=gt.${cursor}&order=server_seq&limit=${PULL_PAGE}`, { headers })).json();
      baselines.push(performance.now() - t0);
    }
    for (const stop of stops) stop();
    report('sync.change_to_view', median(times), median(baselines));
  }, 120_000);
});
