/** The network half against the running backend stand-in. */
import { afterEach, expect, it } from 'vitest';
import type { Mutation } from '../../src/core/mutations/types';
import {
  backend,
  describeBackend,
  device,
  freshEmail,
  goOffline,
  goOnline,
  replicaRows,
  serverRows,
  signInThroughSite,
  waitFor,
  type Device,
} from './harness';

const started: Device[] = [];
async function open(email: string, options: Parameters<typeof device>[1] = {}): Promise<Device> {
  const d = await device(email, options);
  started.push(d);
  return d;
}
afterEach(() => {
  for (const d of started.splice(0)) d.stop();
});

const pending = (d: Device) => d.controller.engine()!.pendingCount();
const taskTitles = (d: Device) => {
  const s = d.controller.getState();
  return s.status === 'ready' ? s.tasks.map((t) => t.title).sort() : [];
};

describeBackend('sign-in', () => {
  it('goes through the site form and the callback to signedIn, keeping the refresh token', async () => {
    const email = freshEmail('signin');
    const d = await open(email, { realtime: false });
    expect(d.session.getState()).toEqual({ status: 'signedIn', email });
    expect(d.tokens.peek()).toBe(d.session.current()!.refreshToken);
    expect(d.opened[0]).toMatch(new RegExp(`^${backend!.url}/site/login\\?challenge=[A-Za-z0-9_-]{43}$`));
  });

  it('sign-out wipes the local data and the stored token', async () => {
    const d = await open(freshEmail('signout'), { realtime: false });
    d.controller.dispatch('task.create', { title: 'kept until sign-out' });
    await waitFor(() => pending(d) === 0, 'first push');
    goOffline(d);
    d.controller.dispatch('task.create', { title: 'never sent' });
    await d.controller.engine()!.whenWritten();
    const before = await d.db.load();
    expect(before.outbox).toHaveLength(1);
    expect(before.rows.tasks).toHaveLength(2);
    await d.session.signOut();
    await waitFor(async () => (await d.db.load()).userId === null, 'local wipe');
    const after = await d.db.load();
    expect(after).toEqual({ rows: {}, outbox: [], cursor: null, userId: null });
    expect(d.tokens.peek()).toBeNull();
    expect(d.controller.getState().status).toBe('signedOut');
  });
});

/** Ends every session of the device's user on the server, as a sign-out
 *  on another machine with scope "global" (or a revoked account) does. */
async function endSessionsElsewhere(d: Device): Promise<void> {
  const res = await fetch(`${backend!.url}/auth/v1/logout?scope=global`, {
    method: 'POST',
    headers: { apikey: backend!.anonKey, authorization: `Bearer ${d.session.accessToken()!}`, 'content-type': 'application/json' },
    body: '{}',
  });
  expect(res.status).toBeLessThan(300);
}

/** Offline: one task sent before, two made offline and still in the outbox. */
async function withUnsentWork(d: Device) {
  d.controller.dispatch('task.create', { title: 'sent before' });
  await waitFor(() => pending(d) === 0, 'first push');
  goOffline(d);
  const unsent = [d.controller.dispatch('task.create', { title: 'unsent 1' })!, d.controller.dispatch('task.create', { title: 'unsent 2' })!];
  await d.controller.engine()!.whenWritten();
  return unsent;
}

describeBackend('a session that ends without the user signing out', () => {
  it('a refused refresh keeps rows and outbox; signing in again as the same user pushes them, each once', async () => {
    const email = freshEmail('revoked');
    const d = await open(email, { realtime: false });
    const userId = d.session.userId();
    const unsent = await withUnsentWork(d);
    await endSessionsElsewhere(d);
    // The timed refresh: the server refuses the refresh token now.
    d.net.online = true;
    await d.session.restore();
    expect(d.session.getState()).toEqual({ status: 'signedOut', error: null });
    expect(d.session.signedOutByUser()).toBe(false);
    expect(d.controller.getState().status).toBe('signedOut');
    await new Promise((r) => setTimeout(r, 50));
    const kept = await d.db.load();
    expect(kept.userId).toBe(userId);
    expect(kept.outbox.map((m) => (m as Mutation).client_id)).toEqual(unsent.map((m) => m.client_id));
    expect(kept.rows.tasks).toHaveLength(3);

    goOnline(d);
    await signInThroughSite(d.session, d.opened, email);
    await waitFor(() => d.controller.getState().status === 'ready' && pending(d) === 0, 'kept outbox pushed');
    const server = [...(await serverRows(d, 'tasks')).values()].map((r) => r.title).sort();
    expect(server).toEqual(['sent before', 'unsent 1', 'unsent 2']);
    expect(taskTitles(d)).toEqual(['sent before', 'unsent 1', 'unsent 2']);
    const pushed = d.net.log
      .filter((r) => r.path === '/rest/v1/rpc/apply_mutations')
      .flatMap((r) => (r.body as { batch: Mutation[] }).batch.map((m) => m.client_id))
      .filter((id) => unsent.some((m) => m.client_id === id));
    // Tried while offline (never arrived), then sent once after the new sign-in.
    expect(new Set(pushed)).toEqual(new Set(unsent.map((m) => m.client_id)));
  });

  it('after a refused refresh, a different user signing in on this machine wipes the kept data', async () => {
    const d = await open(freshEmail('revoked-first'), { realtime: false });
    await withUnsentWork(d);
    await endSessionsElsewhere(d);
    d.net.online = true;
    await d.session.restore();
    expect(d.controller.getState().status).toBe('signedOut');
    goOnline(d);
    const other = freshEmail('revoked-second');
    await signInThroughSite(d.session, d.opened, other);
    await waitFor(() => d.controller.getState().status === 'ready', 'second user ready');
    await d.controller.engine()!.whenWritten();
    const after = await d.db.load();
    expect(after.userId).toBe(d.session.userId());
    expect(after.outbox).toEqual([]);
    expect(after.rows.tasks ?? []).toEqual([]);
    expect(taskTitles(d)).toEqual([]);
    expect((await serverRows(d, 'tasks')).size).toBe(0);
  });
});

describeBackend('sync', () => {
  it('a row pushed while the visibility lists are on their way is not forgotten', async () => {
    const d = await open(freshEmail('visibility-race'), { realtime: false });
    // The list of visible tasks is read at once but handed over only after
    // the push below has been acknowledged: it predates the new row.
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const real = d.net.transport;
    d.net.transport = async (url, init) => {
      const res = await real(url, init);
      if (new URL(url).pathname === '/rest/v1/tasks' && new URL(url).search === '?select=id') await gate;
      return res;
    };
    const reloading = d.controller.reload();
    await waitFor(() => d.net.log.some((r) => r.path === '/rest/v1/tasks?select=id'), 'visibility request');
    await new Promise((r) => setTimeout(r, 50));
    const made = d.controller.dispatch('task.create', { title: 'made during reconcile' })!;
    await waitFor(() => pending(d) === 0, 'push acknowledged');
    release();
    await reloading;
    await d.controller.engine()!.whenWritten();
    expect(d.controller.engine()!.store.get('tasks', made.entity_ids[0]!)).toBeDefined();
    expect(((await d.db.load()).rows.tasks ?? []).map((r) => (r as { id: string }).id)).toContain(made.entity_ids[0]);
  });

  it('two devices of one user converge after concurrent offline edits', async () => {
    const email = freshEmail('converge');
    const a = await open(email, { realtime: false });
    const b = await open(email, { realtime: false });
    const shared = a.controller.dispatch('task.create', { title: 'shared' })!;
    const doomed = a.controller.dispatch('task.create', { title: 'doomed' })!;
    await waitFor(() => pending(a) === 0, 'first push');
    await b.controller.reload();
    expect(taskTitles(b)).toEqual(['doomed', 'shared']);

    goOffline(a);
    goOffline(b);
    const id = shared.entity_ids[0]!;
    a.controller.dispatch('task.update', { id, patch: { title: 'shared (a)' } });
    b.controller.dispatch('task.update', { id, patch: { notes: 'from b', priority: 2 } });
    // a later millisecond, so b's title edit is the newer one whatever the clocks' counters
    await new Promise((r) => setTimeout(r, 5));
    b.controller.dispatch('task.update', { id, patch: { title: 'shared (b)' } });
    a.controller.dispatch('task.delete', { id: doomed.entity_ids[0]! });
    b.controller.dispatch('task.create', { title: 'made on b' });
    a.controller.dispatch('task.create', { title: 'made on a' });

    goOnline(a);
    goOnline(b);
    await waitFor(() => pending(a) === 0 && pending(b) === 0, 'outboxes empty');
    await a.controller.reload();
    await b.controller.reload();
    await a.controller.reload();

    const server = await serverRows(a, 'tasks');
    expect(replicaRows(a, 'tasks')).toEqual(server);
    expect(replicaRows(b, 'tasks')).toEqual(server);
    const merged = server.get(id)!;
    // b's title edit came later than a's, field by field
    expect(merged).toMatchObject({ title: 'shared (b)', notes: 'from b', priority: 2 });
    expect(taskTitles(a)).toEqual(['made on a', 'made on b', 'shared (b)']);
  });

  it('450 pending mutations go out as 200, 200 and 50', async () => {
    const d = await open(freshEmail('batch'), { realtime: false });
    goOffline(d);
    const made = Array.from({ length: 450 }, (_, i) => d.controller.dispatch('task.create', { title: `t${i}` })!);
    const from = d.net.log.length;
    goOnline(d);
    await waitFor(() => pending(d) === 0, 'outbox empty', 30_000);
    const batches = d.net.log
      .slice(from)
      .filter((r) => r.path === '/rest/v1/rpc/apply_mutations')
      .map((r) => (r.body as { batch: Mutation[] }).batch.map((m) => m.client_id));
    expect(batches.map((b) => b.length)).toEqual([200, 200, 50]);
    expect(batches.flat()).toEqual(made.map((m) => m.client_id));
    expect((await serverRows(d, 'tasks')).size).toBe(450);
  });

  it('a rejected insert disappears and triggers a pull from the start', async () => {
    const other = await open(freshEmail('owner'), { realtime: false });
    const foreign = other.controller.dispatch('project.create', { name: 'Not yours' })!;
    await waitFor(() => pending(other) === 0, 'foreign project pushed');
    const d = await open(freshEmail('reject'), { realtime: false });
    d.controller.dispatch('task.create', { title: 'fine' });
    await waitFor(() => pending(d) === 0, 'first push');
    await d.controller.reload();
    expect(d.controller.pullCursor()).not.toBeNull();

    goOffline(d);
    const bad = d.controller.dispatch('task.create', { title: 'into a foreign project', project_id: foreign.entity_ids[0]! })!;
    const good = d.controller.dispatch('task.create', { title: 'alongside' })!;
    expect(taskTitles(d)).toEqual(['alongside', 'fine', 'into a foreign project']);
    const from = d.net.log.length;
    goOnline(d);
    await waitFor(() => pending(d) === 0 && taskTitles(d).length === 2, 'rejection handled');
    expect(taskTitles(d)).toEqual(['alongside', 'fine']);
    expect(d.controller.engine()!.store.get('tasks', bad.entity_ids[0]!)).toBeUndefined();
    expect(d.controller.engine()!.store.get('tasks', good.entity_ids[0]!)).toBeDefined();
    await waitFor(() => d.net.log.slice(from).some((r) => r.path.startsWith('/rest/v1/clients?select=id,') && r.path.includes('server_seq=gt.0&')), 'pull from the start');
    const local = await d.db.load();
    expect(local.outbox).toEqual([]);
    expect(local.rows.tasks!.map((r) => (r as { id: string }).id)).not.toContain(bad.entity_ids[0]);
  });

  it('a row the server no longer shows disappears locally unless a pending mutation touches it', async () => {
    const other = await open(freshEmail('hidden-owner'), { realtime: false });
    const theirs = other.controller.dispatch('task.create', { title: 'theirs' })!;
    const alsoTheirs = other.controller.dispatch('task.create', { title: 'also theirs' })!;
    await waitFor(() => pending(other) === 0, 'their push');
    const [row1, row2] = [theirs, alsoTheirs].map((m) => other.controller.engine()!.store.get('tasks', m.entity_ids[0]!)!);

    const d = await open(freshEmail('hidden'), { realtime: false });
    const engine = d.controller.engine()!;
    // Rows this device held from an earlier time when it could see them.
    engine.receiveMany('tasks', [row1!, row2!]);
    goOffline(d);
    d.controller.dispatch('task.update', { id: row2!.id as string, patch: { notes: 'still editing' } });
    expect(taskTitles(d)).toEqual(['also theirs', 'theirs']);
    d.net.online = true;
    await d.controller.reload();
    expect(engine.store.get('tasks', row1!.id as string)).toBeUndefined();
    expect(engine.store.get('tasks', row2!.id as string)).toBeDefined();
    expect((await d.db.load()).rows.tasks!.map((r) => (r as { id: string }).id)).not.toContain(row1!.id);
  });
});

describeBackend('realtime', () => {
  it('a change on one device reaches the other and causes exactly one reload after a burst', async () => {
    const email = freshEmail('realtime');
    const a = await open(email, { realtime: false });
    const b = await open(email);
    // The feed joins after b's first reload; a first change that reaches b
    // shows it is there.
    for (let i = 0; ; i++) {
      a.controller.dispatch('task.create', { title: `warm-up ${i}` });
      try {
        await waitFor(() => taskTitles(b).includes(`warm-up ${i}`), 'warm-up change', 2000);
        break;
      } catch (e) {
        if (i >= 10) throw e;
      }
    }
    await new Promise((r) => setTimeout(r, 500));
    const reloadsBefore = b.net.count('/rest/v1/profiles');
    goOffline(a);
    for (let i = 0; i < 5; i++) a.controller.dispatch('task.create', { title: `burst ${i}` });
    goOnline(a);
    const burst = () => taskTitles(b).filter((t) => t.startsWith('burst'));
    await waitFor(() => burst().length === 5, 'b shows the burst');
    // quiet period: a second reload would show up here
    await new Promise((r) => setTimeout(r, 1500));
    // "online" on a also reloads a, not b; b reloads only through its feed
    expect(b.net.count('/rest/v1/profiles') - reloadsBefore).toBe(1);
    expect(burst()).toEqual(['burst 0', 'burst 1', 'burst 2', 'burst 3', 'burst 4']);
  });
});
