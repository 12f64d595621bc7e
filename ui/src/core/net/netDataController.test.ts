import { describe, expect, it } from 'vitest';
import { LOAD_RETRY_MS } from '../controller/dataController';
import { MemoryLocalDb } from '../replica/memoryLocalDb';
import type { LocalDb } from '../replica/localDb';
import { RecordingDb } from '../testing/fixtures';
import { NetSyncEngine } from './netSyncEngine';
import { NetDataController, newerOfProfiles, type ConnectivityEvents } from './netDataController';
import { FakeTime, settle } from './testing/fakeTime';
import { stubFetch, type StubAnswer, type StubRequest } from './testing/stubFetch';

const USER = '0190a000-0000-7000-8000-000000000001';
const PROFILE = {
  id: USER,
  display_name: 'Ada',
  locale: 'de',
  timezone: 'Europe/Vienna',
  dock_side: 'right',
  settings: {},
  analytics_opt_in: false,
  onboarding_done: true,
  field_clock: {},
};

class Events implements ConnectivityEvents {
  private readonly l = new Map<string, Set<() => void>>();
  addEventListener(t: string, f: () => void) {
    if (!this.l.has(t)) this.l.set(t, new Set());
    this.l.get(t)!.add(f);
  }
  removeEventListener(t: string, f: () => void) {
    this.l.get(t)?.delete(f);
  }
  fire(t: string) {
    for (const f of this.l.get(t) ?? []) f();
  }
}

/** A backend that answers the reload requests with empty tables. */
function emptyBackend(req: StubRequest): StubAnswer {
  if (req.path.startsWith('/rest/v1/profiles')) return { status: 200, json: [PROFILE] };
  if (req.path.startsWith('/rest/v1/rpc/apply_mutations'))
    return { status: 200, json: (req.body as { batch: { client_id: string }[] }).batch.map((m) => ({ client_id: m.client_id, status: 'applied' })) };
  if (req.path.startsWith('/rest/v1/rpc/report_client')) return { status: 204 };
  return { status: 200, json: [] };
}

function setup(handler: (req: StubRequest) => StubAnswer | Promise<StubAnswer> = emptyBackend, version: string | null = '1.4.2', db: LocalDb = new MemoryLocalDb()) {
  const time = new FakeTime();
  const stub = stubFetch(handler);
  const events = new Events();
  const session = { getState: () => ({ status: 'signedIn' }), subscribe: () => () => {}, userId: () => USER, accessToken: () => 'tok' };
  const controller = new NetDataController({
    session,
    db,
    backend: { baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch },
    now: time.now,
    scheduler: time,
    events,
    feed: null,
    version,
    jitter: () => 0.5,
    log: () => {},
  });
  const stop = controller.start();
  const count = (prefix: string) => stub.requests.filter((r) => r.path.startsWith(prefix)).length;
  return { time, stub, events, controller, stop, count };
}

describe('reload', () => {
  it('comes ready with the profile and stores a cursor', async () => {
    const { controller } = setup();
    await settle();
    expect(controller.getState().status).toBe('ready');
    expect(controller.pullCursor()).toBeNull();
  });

  it('keeps a profile change made while the profile was being fetched', async () => {
    // The first profile answer is held back until the local change has been
    // pushed and acknowledged; it then carries the profile as it was before.
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    let profiles = 0;
    const { controller, count } = setup(async (req) => {
      if (req.path.startsWith('/rest/v1/profiles') && profiles++ === 1) {
        await gate;
        return { status: 200, json: [{ ...PROFILE, onboarding_done: false }] };
      }
      if (req.path.startsWith('/rest/v1/profiles')) return { status: 200, json: [{ ...PROFILE, onboarding_done: profiles > 2 }] };
      return emptyBackend(req);
    });
    await settle();
    expect(controller.getState().status).toBe('ready');
    const reloading = controller.reload();
    await settle();
    controller.updateProfile({ onboarding_done: true });
    await settle();
    release();
    await reloading;
    await settle();
    const state = controller.getState() as { profile?: { onboarding_done?: boolean } };
    expect(state.profile?.onboarding_done).toBe(true);
    expect(count('/rest/v1/profiles')).toBe(2);
  });

  it.each([
    ['older fetched stamp keeps the local value', { a: 1, field_clock: { a: 'h2' } }, { a: 0, field_clock: { a: 'h1' } }, 1, 'h2'],
    ['missing fetched stamp keeps the local value', { a: 1, field_clock: { a: 'h2' } }, { a: 0, field_clock: {} }, 1, 'h2'],
    ['newer fetched stamp wins', { a: 1, field_clock: { a: 'h1' } }, { a: 2, field_clock: { a: 'h3' } }, 2, 'h3'],
    ['equal stamps take the fetched row', { a: 1, field_clock: { a: 'h2' } }, { a: 2, field_clock: { a: 'h2' } }, 2, 'h2'],
    ['no local row takes the fetched row', undefined, { a: 2, field_clock: { a: 'h1' } }, 2, 'h1'],
  ])('newerOfProfiles: %s', (_label, local, fetched, value, stamp) => {
    const merged = newerOfProfiles(local, fetched as Record<string, unknown>);
    expect(merged.a).toBe(value);
    expect((merged.field_clock as Record<string, string>).a).toBe(stamp);
  });

  it('retries 30 s after a failure and is online again after success', async () => {
    let up = false;
    const { time, controller, count } = setup((r) => (up ? emptyBackend(r) : 'network'));
    await settle();
    const online = () => (controller.getState() as { online?: boolean }).online;
    expect(controller.getState().status).toBe('loading');
    expect(count('/rest/v1/profiles')).toBe(1);
    up = true;
    await time.advance(29_999);
    expect(count('/rest/v1/profiles')).toBe(1);
    await time.advance(1);
    expect(count('/rest/v1/profiles')).toBe(2);
    expect(online()).toBe(true);
    up = false;
    await controller.reload();
    expect(online()).toBe(false);
  });

  it('refreshIfStale reloads only when the last load is a minute old', async () => {
    const { time, controller, count } = setup();
    await settle();
    await time.advance(59_999);
    await controller.refreshIfStale();
    expect(count('/rest/v1/profiles')).toBe(1);
    await time.advance(1);
    await controller.refreshIfStale();
    expect(count('/rest/v1/profiles')).toBe(2);
  });

  it('reports the client once a day, with a version only when well-formed', async () => {
    const { time, controller, stub, count } = setup();
    await settle();
    expect(stub.requests.find((r) => r.path === '/rest/v1/rpc/report_client')?.body).toEqual({ p_platform: 'windows', p_version: '1.4.2' });
    expect(count('/rest/v1/rpc/report_client')).toBe(1);
    await time.advance(86_399_999);
    expect(count('/rest/v1/rpc/report_client')).toBe(1);
    await controller.reload();
    expect(count('/rest/v1/rpc/report_client')).toBe(1);
    await time.advance(1);
    await controller.reload();
    await settle();
    expect(count('/rest/v1/rpc/report_client')).toBe(2);
    const bad = setup(emptyBackend, '1.4.2; drop');
    await settle();
    expect(bad.stub.requests.find((r) => r.path === '/rest/v1/rpc/report_client')?.body).toEqual({ p_platform: 'windows', p_version: null });
  });

  it('reads a table on after a page of exactly 1000 rows and stops after 999', async () => {
    const row = (seq: number) => ({ id: `0190a000-0000-7000-8000-${String(seq).padStart(12, '0')}`, server_seq: seq, field_clock: {} });
    const pages: Record<number, number> = { 0: 1000, 1000: 999 };
    const { count, stub } = setup((r) => {
      const m = /^\/rest\/v1\/clients\?select=.*&server_seq=gt\.(\d+)&order=server_seq&limit=1000$/.exec(r.path);
      if (m) {
        const from = Number(m[1]);
        return { status: 200, json: Array.from({ length: pages[from] ?? 0 }, (_, i) => row(from + i + 1)) };
      }
      if (r.path === '/rest/v1/clients?select=id') return { status: 200, json: Array.from({ length: 1999 }, (_, i) => ({ id: row(i + 1).id })) };
      return emptyBackend(r);
    });
    await settle(60);
    expect(count('/rest/v1/clients?select=id,owner_id')).toBe(2);
    expect(stub.requests.filter((r) => r.path.startsWith('/rest/v1/clients?select=id,')).map((r) => /gt\.(\d+)/.exec(r.path)![1])).toEqual(['0', '1000']);
  });
});

describe('realtime hookup', () => {
  it('starts the feed after the first reload, hands it new tokens and stops it on reset', async () => {
    const time = new FakeTime();
    const stub = stubFetch(emptyBackend);
    let token = 'tok1';
    let user: string | null = USER;
    const listeners = new Set<() => void>();
    const session = {
      getState: () => ({ status: user ? 'signedIn' : 'signedOut' }),
      subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
      userId: () => user,
      accessToken: () => (user ? token : null),
    };
    const log: string[] = [];
    let onChange: () => void = () => {};
    const controller = new NetDataController({
      session,
      db: new MemoryLocalDb(),
      backend: { baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch },
      now: time.now,
      scheduler: time,
      events: null,
      feed: (t, cb) => {
        log.push(`start ${t}`);
        onChange = cb;
        return { setToken: (x) => void log.push(`token ${x}`), stop: () => void log.push('stop') };
      },
      log: () => {},
    });
    controller.start();
    await settle();
    expect(log).toEqual(['start tok1']);
    token = 'tok2';
    for (const l of listeners) l();
    expect(log.at(-1)).toBe('token tok2');
    const profiles = stub.requests.filter((r) => r.path.startsWith('/rest/v1/profiles')).length;
    onChange();
    await settle();
    expect(stub.requests.filter((r) => r.path.startsWith('/rest/v1/profiles')).length).toBe(profiles + 1);
    user = null;
    for (const l of [...listeners]) l();
    expect(log.at(-1)).toBe('stop');
  });
});

describe('connectivity events', () => {
  it('"offline" marks offline; "online" pushes at once and reloads', async () => {
    let up = true;
    const { time, events, controller, count } = setup((r) => (up ? emptyBackend(r) : 'network'));
    await settle();
    events.fire('offline');
    expect((controller.getState() as { online: boolean }).online).toBe(false);
    up = false;
    controller.dispatch('task.create', { title: 'x' });
    await settle();
    expect(time.pending()).toContain(2000);
    up = true;
    const before = count('/rest/v1/profiles');
    events.fire('online');
    await settle();
    expect(count('/rest/v1/rpc/apply_mutations')).toBe(2);
    expect(count('/rest/v1/profiles')).toBe(before + 1);
    expect(controller.engine()?.pendingCount()).toBe(0);
    expect((controller.getState() as { online: boolean }).online).toBe(true);
  });
});

describe('online actions and queries', () => {
  const input = { project_id: '0190a000-0000-7000-8000-0000000000aa', user_id: USER };
  it.each([
    ['applied', { status: 200, json: 'applied' }, { ok: true }],
    ['rejected', { status: 200, json: 'rejected' }, { ok: false, reason: 'rejected', code: '42501' }],
    ['no connection', 'network', { ok: false, reason: 'offline' }],
    ['server error', { status: 500, json: {} }, { ok: false, reason: 'error' }],
  ] as const)('%s', async (_n, answer, outcome) => {
    const { controller } = setup((r) => {
      if (r.path !== '/rest/v1/rpc/apply_mutations') return emptyBackend(r);
      if (answer === 'network') return 'network';
      const m = (r.body as { batch: { client_id: string }[] }).batch[0]!;
      return typeof answer.json === 'string' ? { status: 200, json: [{ client_id: m.client_id, status: answer.json, code: '42501' }] } : answer;
    });
    await settle();
    const heard: string[] = [];
    controller.onAction((a) => heard.push(a));
    expect(await controller.runOnline('member.remove', input)).toMatchObject(outcome);
    expect(heard).toEqual(outcome.ok ? ['member.remove'] : []);
  });

  it('refuses ids that cannot go into a query before any request', async () => {
    const { controller, stub } = setup();
    await settle();
    const before = stub.requests.length;
    expect(await controller.members('x) or (1=1')).toEqual([]);
    expect(await controller.history('abc')).toBeNull();
    expect(await controller.projectTimeTotals('../rpc')).toBeNull();
    expect(stub.requests).toHaveLength(before);
  });

  it('names the members, with "" for unknown names', async () => {
    const other = '0190a000-0000-7000-8000-000000000002';
    const { controller, stub } = setup((r) => {
      if (r.path.startsWith('/rest/v1/project_members')) return { status: 200, json: [{ user_id: USER, role: 'owner' }, { user_id: other, role: 'viewer' }] };
      if (r.path.startsWith('/rest/v1/public_profiles')) return { status: 200, json: [{ id: USER, display_name: 'Ada' }] };
      return emptyBackend(r);
    });
    await settle();
    expect(await controller.members(input.project_id)).toEqual([
      { userId: USER, role: 'owner', name: 'Ada' },
      { userId: other, role: 'viewer', name: '' },
    ]);
    expect(stub.requests.at(-1)!.path).toBe(`/rest/v1/public_profiles?select=id,display_name&id=in.(${USER},${other})`);
  });

  it('aiParse needs the ready state and sends trimmed text with the open projects', async () => {
    const { controller, stub } = setup((r) =>
      r.path === '/functions/v1/ai-parse' ? { status: 200, json: { proposals: [{ id: 'p', action: 'task.create', payload: { title: 'x' } }], rejected: 0, refused: false } } : emptyBackend(r),
    );
    await expect(controller.aiParse('x', 'de')).rejects.toMatchObject({ name: 'AiParseError', status: 401 });
    await settle();
    const answer = await controller.aiParse('  buy milk  ', 'en');
    expect(answer.proposals).toHaveLength(1);
    expect(stub.requests.at(-1)!.body).toEqual({ text: 'buy milk', locale: 'en', timeZone: 'Europe/Vienna', projects: [] });
  });

  it.each([
    [{ status: 429, json: { error: 'daily_limit' } }, 429, 'daily_limit'],
    [{ status: 200, json: { proposals: [{ id: 'p', action: 'task.delete', payload: {} }], rejected: 0, refused: false } }, 502, null],
    ['network' as const, 0, null],
  ])('aiParse failure %#', async (answer, status, code) => {
    const { controller } = setup((r) => (r.path === '/functions/v1/ai-parse' ? answer : emptyBackend(r)));
    await settle();
    await expect(controller.aiParse('x', 'de')).rejects.toMatchObject({ name: 'AiParseError', status, code });
  });
});

/** A small stateful backend for the race cases: one tasks table with
 *  sequence numbers, pushes applied or refused by `refuse`, and gates that
 *  hold chosen answers back until the test releases them. The answer is
 *  computed when the request arrives, as a real server would. */
function racingBackend(refuse: (m: { action: string }) => boolean = () => false) {
  const tasks = new Map<string, Record<string, unknown>>();
  let seq = 0;
  const put = (row: Record<string, unknown>, at = ++seq) => {
    seq = Math.max(seq, at);
    tasks.set(row.id as string, { ...row, server_seq: at });
  };
  const gates: { match: (path: string) => boolean; release: Promise<void> }[] = [];
  /** Holds the next answer to a request whose path matches; returns its release. */
  const hold = (match: (path: string) => boolean) => {
    let release: () => void = () => {};
    gates.push({ match, release: new Promise<void>((r) => (release = r)) });
    return () => release();
  };
  const answer = (req: StubRequest): StubAnswer => {
    const pull = /^\/rest\/v1\/tasks\?select=id,.*&server_seq=gt\.(\d+)&/.exec(req.path);
    if (pull) return { status: 200, json: [...tasks.values()].filter((r) => (r.server_seq as number) > Number(pull[1])) };
    if (req.path === '/rest/v1/tasks?select=id') return { status: 200, json: [...tasks.keys()].map((id) => ({ id })) };
    if (req.path.startsWith('/rest/v1/rpc/apply_mutations')) {
      const batch = (req.body as { batch: { client_id: string; action: string; ops: { table: string; id: string; kind: string; values: Record<string, unknown> }[] }[] }).batch;
      return {
        status: 200,
        json: batch.map((m) => {
          if (refuse(m)) return { client_id: m.client_id, status: 'rejected', code: '42501' };
          for (const op of m.ops) if (op.table === 'tasks') put({ ...(tasks.get(op.id) ?? { id: op.id }), ...op.values });
          return { client_id: m.client_id, status: 'applied' };
        }),
      };
    }
    return emptyBackend(req);
  };
  const handler = async (req: StubRequest): Promise<StubAnswer> => {
    const result = answer(req);
    const i = gates.findIndex((g) => g.match(req.path));
    if (i >= 0) {
      const [gate] = gates.splice(i, 1);
      await gate!.release;
    }
    return result;
  };
  return { tasks, put, hold, handler };
}

const TASK = '0190a000-0000-7000-8000-0000000000aa';
const taskPull = (path: string) => path.startsWith('/rest/v1/tasks?select=id,');

describe('rejections and answers that cross a push', () => {
  it('a rejection while a reload is in flight still ends in a pull from the start; the refused value is gone', async () => {
    const server = racingBackend((m) => m.action === 'task.update');
    server.put({ id: TASK, title: 'from the server', status: 'todo', field_clock: { title: '0000000000001:0000:srv' } }, 5);
    server.put({ id: '0190a000-0000-7000-8000-0000000000bb', title: 'later', field_clock: {} }, 5000);
    const { controller, stub } = setup(server.handler);
    await settle(60);
    expect(controller.pullCursor()).toBe(5000);
    const engine = controller.engine()!;
    const refused: unknown[] = [];
    controller.onRejected((r) => refused.push(...r));

    // A reload that has read its cursor (5000) and waits for its tasks page.
    const releaseInFlight = server.hold(taskPull);
    const inFlight = controller.reload();
    await settle();
    // The change is refused while that reload is still out; the reload the
    // rejection starts waits for its profile until the first one is done.
    const releaseProfile = server.hold((p) => p.startsWith('/rest/v1/profiles'));
    controller.dispatch('task.update', { id: TASK, patch: { title: 'refused' } });
    expect(engine.store.get('tasks', TASK)!.title).toBe('refused');
    await settle();
    releaseInFlight();
    await inFlight;
    releaseProfile();
    await settle(60);

    expect(engine.store.get('tasks', TASK)!.title).toBe('from the server');
    expect(engine.pendingCount()).toBe(0);
    const pulls = stub.requests.filter((r) => taskPull(r.path)).map((r) => Number(/gt\.(\d+)/.exec(r.path)![1]));
    expect(pulls.at(-1)).toBe(0);
    expect(refused).toEqual([{ action: 'task.update', code: '42501' }]);
  });

  it('a failed full pull leaves the need for one for the next reload', async () => {
    const server = racingBackend((m) => m.action === 'task.update');
    server.put({ id: TASK, title: 'from the server', field_clock: { title: '0000000000001:0000:srv' } }, 5);
    server.put({ id: '0190a000-0000-7000-8000-0000000000bb', title: 'later', field_clock: {} }, 5000);
    let down = false;
    const { controller, stub, time } = setup((req) => (down && taskPull(req.path) ? 'network' : server.handler(req)));
    await settle(60);
    down = true;
    controller.dispatch('task.update', { id: TASK, patch: { title: 'refused' } });
    await settle(60);
    down = false;
    await time.advance(30_000);
    await settle(60);
    expect(controller.engine()!.store.get('tasks', TASK)!.title).toBe('from the server');
    const pulls = stub.requests.filter((r) => taskPull(r.path)).map((r) => Number(/gt\.(\d+)/.exec(r.path)![1]));
    expect(pulls.at(-1)).toBe(0);
  });

  it('a pulled page older than a push acknowledged meanwhile does not take the change back', async () => {
    const server = racingBackend();
    server.put({ id: TASK, title: 'before', field_clock: { title: '0000000000001:0000:srv' } }, 5);
    const db = new MemoryLocalDb();
    const { controller } = setup(server.handler, '1.4.2', db);
    await settle(60);
    const engine = controller.engine()!;
    // The reload's tasks page is read before the push commits and arrives after its acknowledgement.
    const releasePage = server.hold(taskPull);
    const reloading = controller.reload();
    await settle();
    controller.dispatch('task.update', { id: TASK, patch: { title: 'after' } });
    await settle(60);
    expect(engine.pendingCount()).toBe(0);
    expect(server.tasks.get(TASK)!.title).toBe('after');
    releasePage();
    await reloading;
    await engine.whenWritten();
    expect(engine.store.get('tasks', TASK)!.title).toBe('after');
    expect(((await db.load()).rows.tasks as { id: string; title: string }[]).find((r) => r.id === TASK)!.title).toBe('after');
  });

  it('a visibility list read before a new row was committed does not make the replica forget it', async () => {
    const server = racingBackend();
    const db = new MemoryLocalDb();
    const { controller } = setup(server.handler, '1.4.2', db);
    await settle(60);
    const engine = controller.engine()!;
    // The reload asks which tasks exist before the push below commits, and
    // the answer arrives only after the push was acknowledged.
    const releaseList = server.hold((p) => p === '/rest/v1/tasks?select=id');
    const reloading = controller.reload();
    await settle();
    const made = controller.dispatch('task.create', { title: 'just made' })!;
    await settle(60);
    expect(engine.pendingCount()).toBe(0);
    expect(server.tasks.has(made.entity_ids[0]!)).toBe(true);
    releaseList();
    await reloading;
    await engine.whenWritten();
    expect(engine.store.get('tasks', made.entity_ids[0]!)).toBeDefined();
    expect(((await db.load()).rows.tasks ?? []).map((r) => (r as { id: string }).id)).toContain(made.entity_ids[0]);
  });
});

describe('a local database that cannot be read at first', () => {
  it('changes made meanwhile are pushed at once; the stored outbox is pushed once the load succeeds, and nothing is lost from the file', async () => {
    // An outbox of an earlier session, stored in the file.
    const earlier = new NetSyncEngine({ userId: USER, api: { applyMutations: async () => [] }, scheduler: new FakeTime(), log: () => {} });
    const stored = earlier.dispatch('task.create', { title: 'stored earlier' });
    earlier.close();
    const db = new RecordingDb();
    await db.inner.reset(USER);
    await db.inner.saveOutbox([stored]);
    db.failing.add('load');

    const server = racingBackend();
    const { controller, time, stub } = setup(server.handler, '1.4.2', db);
    await settle(60);
    expect(controller.getState().status).toBe('ready');
    expect((controller.getState() as { localDbUnreadable?: boolean }).localDbUnreadable).toBe(true);
    const made = controller.dispatch('task.create', { title: 'made meanwhile' })!;
    await settle(60);
    // Sent and acknowledged, but nothing written while the file is unknown.
    expect(server.tasks.has(made.entity_ids[0]!)).toBe(true);
    expect(db.ops().filter((op) => op !== 'load')).toEqual([]);

    db.failing.delete('load');
    await time.advance(LOAD_RETRY_MS[0]);
    await settle(60);
    expect(server.tasks.has(stored.entity_ids[0]!)).toBe(true);
    const pushed = stub.requests
      .filter((r) => r.path === '/rest/v1/rpc/apply_mutations')
      .flatMap((r) => (r.body as { batch: { client_id: string }[] }).batch.map((m) => m.client_id));
    expect(pushed).toEqual([made.client_id, stored.client_id]);
    await controller.engine()!.whenWritten();
    const file = await db.inner.load();
    expect(file.outbox).toEqual([]);
    expect((file.rows.tasks ?? []).map((r) => (r as { title: string }).title).sort()).toEqual(['made meanwhile', 'stored earlier']);
    expect((controller.getState() as { localDbUnreadable?: boolean }).localDbUnreadable).toBe(false);
  });
});
