/** Devices of the convergence simulation: like the harness's devices, but
 *  against a stand-in of the simulation's own (it starts a fresh one every
 *  few dozen seeds, so sign-in limits and the in-memory store stay small),
 *  with every timer (session refresh included) on the client's fake time,
 *  and able to restart on the local database and stored token of the
 *  device they replace, as the program does after a restart. */
import { AuthSession } from '../../src/account/session';
import { MemoryTokenStore } from '../../src/account/tokenStore';
import type { LoadedData } from '../../src/core/replica/localDb';
import { MemoryLocalDb } from '../../src/core/replica/memoryLocalDb';
import { NetDataController } from '../../src/core/net/netDataController';
import type { FakeTime } from '../../src/core/net/testing/fakeTime';
import { startBackend, type BackendInfo } from './globalSetup';
import { Network, waitFor, WindowEvents, type Device } from './harness';

/** What the session and the data core swallow, shown with TOVIRA_SIM_DEBUG=1. */
const debugLog = process.env.TOVIRA_SIM_DEBUG ? (m: string, e?: unknown) => console.error(m, e) : () => {};

/** A local database whose next loads can be made to fail, as a host
 *  database does while it is locked by another process or unreadable. */
export class SimLocalDb extends MemoryLocalDb {
  failNextLoads = 0;
  failedLoads = 0;

  override async load(): Promise<LoadedData> {
    if (this.failNextLoads > 0) {
      this.failNextLoads -= 1;
      this.failedLoads += 1;
      throw new Error('database is locked');
    }
    return super.load();
  }
}

export interface SimDevice extends Device {
  readonly db: SimLocalDb;
  readonly time: FakeTime;
  readonly backend: BackendInfo;
  readonly email: string;
}

/** Signs the session in the way a user does: the site's form, then the
 *  callback link the site redirects to. */
export async function signInThroughSite(d: Pick<SimDevice, 'session' | 'opened' | 'backend' | 'email'>): Promise<void> {
  await d.session.signIn('de');
  const loginUrl = d.opened.at(-1)!;
  const form = await fetch(loginUrl);
  if (form.status !== 200) throw new Error(`login form answered ${form.status}`);
  await form.text();
  const challenge = new URL(loginUrl).searchParams.get('challenge')!;
  const post = await fetch(`${d.backend.url}/site/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email: d.email, challenge }).toString(),
    redirect: 'manual',
  });
  const location = post.headers.get('location');
  if (post.status !== 303 || !location) throw new Error(`login answered ${post.status}`);
  await d.session.handleCallback(location);
}

export interface OpenOptions {
  readonly backend: BackendInfo;
  readonly email: string;
  readonly time: FakeTime;
  /** The device this one restarts: its local database, stored token and
   *  network (with its fault injection) carry over. */
  readonly replaces?: SimDevice;
}

/** Starts a device and returns it once its data is ready. A new device
 *  signs in through the site; a restarted one restores its stored token and
 *  signs in only when that is refused. */
export async function openDevice(o: OpenOptions): Promise<SimDevice> {
  const net = o.replaces?.net ?? new Network();
  const events = new WindowEvents();
  const tokens = o.replaces?.tokens ?? new MemoryTokenStore();
  const db = o.replaces?.db ?? new SimLocalDb();
  const opened: string[] = [];
  const config = { baseUrl: o.backend.url, apiKey: o.backend.anonKey, fetch: net.fetch };
  // The wall clock stays real (token expiry comes from the server); the
  // refresh timer runs on the device's fake time, so the simulation decides
  // when a refresh happens.
  const session = new AuthSession({ backend: config, siteUrl: `${o.backend.url}/site`, tokens, openUrl: (u) => void opened.push(u), scheduler: o.time, log: debugLog });
  const controller = new NetDataController({ session, db, backend: config, events, scheduler: o.time, feed: null, log: debugLog });
  const stopSession = session.start();
  const stopController = controller.start();
  const d: SimDevice = {
    net,
    events,
    tokens,
    db,
    session,
    controller,
    opened,
    time: o.time,
    backend: o.backend,
    email: o.email,
    stop() {
      stopController();
      stopSession();
    },
  };
  try {
    await signedIn(d);
    await whenReady(d);
  } catch (e) {
    d.stop();
    throw e;
  }
  return d;
}

/** Brings the device's session to signed in: a restore that found no
 *  connection is retried on the session's timer, and a sign-in that failed
 *  on the way (its requests pass the device's faulty network) is tried
 *  again, as a user would. */
export async function signedIn(d: SimDevice): Promise<void> {
  const status = () => d.session.getState().status;
  for (let attempt = 0; attempt < 20; attempt++) {
    await waitFor(() => status() !== 'loading', 'session restore');
    if (status() === 'signedIn') return;
    if (status() === 'offline') {
      // The retry is due in 30 s; its requests take real time.
      await d.time.advance(30_000);
      await waitFor(() => status() !== 'offline', 'retried session', 2_000).catch(() => {});
    } else await signInThroughSite(d);
  }
  throw new Error(`no sign-in after 20 attempts: session ${status()}`);
}

/** Waits until the device's data is ready; a failed local load is retried
 *  on the device's fake time, so time moves on while waiting. */
export async function whenReady(d: SimDevice): Promise<void> {
  try {
    await waitFor(async () => {
      if (d.controller.getState().status === 'ready') return true;
      await d.time.advance(1_000);
      return false;
    }, 'ready state', 30_000);
  } catch (e) {
    const engine = d.controller.engine();
    throw new Error(
      `${(e as Error).message}: session ${d.session.getState().status}, data ${d.controller.getState().status}, ` +
        `engine ${engine ? `of ${engine.userId} with ${engine.pendingCount()} pending` : 'none'}, ${d.db.failedLoads} failed loads, network ${d.net.online ? 'on' : 'off'}`,
    );
  }
}

/** Stand-in processes for the simulation, each serving a bounded number of
 *  seeds: the site limits sign-ins per address and hour, and a small store
 *  keeps every seed as fast as the first. Seeds may run at once; a stand-in
 *  that has served its share stops when its last seed releases it. */
export class BackendPool {
  private current: PooledBackend | null = null;
  started = 0;

  constructor(private readonly seedsPerBackend: number) {}

  async acquire(): Promise<{ info: BackendInfo; release: () => void }> {
    if (!this.current || this.current.served >= this.seedsPerBackend) {
      const starting = startBackend().then(({ info, child }) => ({ info, stop: () => void child.kill('SIGTERM') }));
      this.current = { starting, served: 0, inUse: 0, retired: false };
      this.started += 1;
    }
    const b = this.current;
    b.served += 1;
    b.inUse += 1;
    if (b.served >= this.seedsPerBackend) b.retired = true;
    const { info } = await b.starting;
    return {
      info,
      release: () => {
        b.inUse -= 1;
        if (b.retired && b.inUse === 0) void b.starting.then((s) => s.stop());
      },
    };
  }

  /** Stops the stand-in still serving (at the end of the run). */
  stop(): void {
    const b = this.current;
    this.current = null;
    if (b && !b.retired) void b.starting.then((s) => s.stop());
  }
}

interface PooledBackend {
  readonly starting: Promise<{ info: BackendInfo; stop: () => void }>;
  served: number;
  inUse: number;
  retired: boolean;
}
