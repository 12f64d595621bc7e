/** Devices signed in against the running stand-in, for integration tests. */
import { describe, inject } from 'vitest';
import type { FetchLike } from '../../src/account/request';
import { AuthSession } from '../../src/account/session';
import { MemoryTokenStore } from '../../src/account/tokenStore';
import type { SyncTable } from '../../src/core/net/api';
import { MemoryLocalDb } from '../../src/core/replica/memoryLocalDb';
import { NetDataController, type ConnectivityEvents } from '../../src/core/net/netDataController';
import type { WebSocketFactory } from '../../src/core/net/realtime';
import type { Scheduler } from '../../src/core/util/scheduler';

export const backend = inject('backend');
/** `describe` when the stand-in runs, else skipped. Tests wait for real
 *  network I/O, so they get a generous time limit (the stand-in may run
 *  under sanitizers). */
export function describeBackend(name: string, fn: () => void): void {
  (backend ? describe : describe.skip)(name, { timeout: 120_000 }, fn);
}

let emails = 0;
/** A fresh address per user (the site limits sign-ins per address). */
export function freshEmail(tag: string): string {
  emails += 1;
  return `${tag}-${process.pid}-${Date.now().toString(36)}-${emails}@example.org`;
}

/** A switchable network in front of fetch, recording every request. */
export class Network {
  online = true;
  /** Optional transport between this network and the real fetch (fault injection). */
  transport: FetchLike = (url, init) => globalThis.fetch(url, init);
  readonly log: { method: string; path: string; body: unknown }[] = [];
  readonly fetch: FetchLike = async (url, init) => {
    const u = new URL(url);
    this.log.push({ method: init?.method ?? 'GET', path: u.pathname + u.search, body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined });
    if (!this.online) throw new TypeError('fetch failed');
    return this.transport(url, init);
  };
  count(prefix: string, method = 'GET'): number {
    return this.log.filter((r) => r.method === method && r.path.startsWith(prefix)).length;
  }
}

export class WindowEvents implements ConnectivityEvents {
  private readonly listeners = new Map<string, Set<() => void>>();
  addEventListener(type: string, f: () => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(f);
  }
  removeEventListener(type: string, f: () => void): void {
    this.listeners.get(type)?.delete(f);
  }
  fire(type: 'online' | 'offline'): void {
    for (const f of this.listeners.get(type) ?? []) f();
  }
}

/** Polls `check` until it holds (real time; integration tests wait for I/O). */
export async function waitFor(check: () => boolean | Promise<boolean>, what: string, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Signs a session in the way a user does: the site's form, then the
 *  callback link the site redirects to. */
export async function signInThroughSite(session: AuthSession, opened: string[], email: string): Promise<void> {
  await session.signIn('de');
  const loginUrl = opened.at(-1)!;
  const form = await fetch(loginUrl);
  if (form.status !== 200) throw new Error(`login form answered ${form.status}`);
  await form.text();
  const challenge = new URL(loginUrl).searchParams.get('challenge')!;
  const site = `${backend!.url}/site`;
  const post = await fetch(`${site}/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email, challenge }).toString(),
    redirect: 'manual',
  });
  const location = post.headers.get('location');
  if (post.status !== 303 || !location) throw new Error(`login answered ${post.status}`);
  await session.handleCallback(location);
}

export interface Device {
  readonly net: Network;
  readonly events: WindowEvents;
  readonly tokens: MemoryTokenStore;
  readonly db: MemoryLocalDb;
  readonly session: AuthSession;
  readonly controller: NetDataController;
  readonly opened: string[];
  stop(): void;
}

export interface DeviceOptions {
  /** Realtime feed on (the default) or off. */
  readonly realtime?: boolean;
  readonly db?: MemoryLocalDb;
  /** Timers of the controller (push retries, reload retries). */
  readonly scheduler?: Scheduler;
}

/** A signed-in device of the user with `email`, ready (profile loaded). */
export async function device(email: string, options: DeviceOptions = {}): Promise<Device> {
  const info = backend!;
  const net = new Network();
  const events = new WindowEvents();
  const tokens = new MemoryTokenStore();
  const db = options.db ?? new MemoryLocalDb();
  const opened: string[] = [];
  const config = { baseUrl: info.url, apiKey: info.anonKey, fetch: net.fetch };
  const session = new AuthSession({ backend: config, siteUrl: `${info.url}/site`, tokens, openUrl: (u) => void opened.push(u), log: () => {} });
  const stopSession = session.start();
  await waitFor(() => session.getState().status !== 'loading', 'session restore');
  await signInThroughSite(session, opened, email);
  const ws = (globalThis as { WebSocket?: WebSocketFactory }).WebSocket;
  const controller = new NetDataController({
    session,
    db,
    backend: config,
    events,
    ...(options.scheduler ? { scheduler: options.scheduler } : {}),
    feed: options.realtime === false || !ws ? null : undefined,
    ...(ws ? { webSocket: ws } : {}),
    log: () => {},
  });
  const stopController = controller.start();
  await waitFor(() => controller.getState().status === 'ready', 'ready state');
  return {
    net,
    events,
    tokens,
    db,
    session,
    controller,
    opened,
    stop() {
      stopController();
      stopSession();
    },
  };
}

/** Takes a device offline (requests fail, the window says so). */
export function goOffline(d: Device): void {
  d.net.online = false;
  d.events.fire('offline');
}

/** Brings a device back: requests work again and the window says so. */
export function goOnline(d: Device): void {
  d.net.online = true;
  d.events.fire('online');
}

/** The device's replica of a table without server-only bookkeeping, by id. */
export function replicaRows(d: Device, table: string): Map<string, Record<string, unknown>> {
  const engine = d.controller.engine()!;
  return new Map(engine.store.allIncludingDeleted(table).map((r) => [r.id as string, stripSeq(r)]));
}

export function stripSeq(row: Record<string, unknown>): Record<string, unknown> {
  const { server_seq: _seq, ...rest } = row;
  return rest;
}

/** The backend's rows of a table as the device's user sees them. */
export async function serverRows(d: Device, table: SyncTable): Promise<Map<string, Record<string, unknown>>> {
  const token = d.session.accessToken()!;
  const rows = await d.controller.api.pullPage(token, table, 0, 100_000);
  return new Map(rows.map((r) => [r.id, stripSeq(r)]));
}
