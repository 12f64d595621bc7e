// The sharing operations as the DataController offers them: notifications
// arrive with every reload, accepting by id drops that notification and
// reloads, dismissing drops at once and marks read in the background.
import { describe, expect, it } from 'vitest';
import { MemoryLocalDb } from '../replica/memoryLocalDb';
import { NetDataController } from '../net/netDataController';
import { FakeTime, settle } from '../net/testing/fakeTime';
import { stubFetch, type StubAnswer, type StubRequest } from '../net/testing/stubFetch';

const USER = '0190a000-0000-7000-8000-000000000001';
const INVITE = '0190a000-0000-7000-8000-0000000000a1';
const PROJECT = '0190a000-0000-7000-8000-0000000000b1';
const PROFILE = { id: USER, display_name: 'Ada', locale: 'de', timezone: 'Europe/Vienna', dock_side: 'right', settings: {}, analytics_opt_in: false, onboarding_done: true, field_clock: {} };
const N_INVITE = { id: '0190a000-0000-7000-8000-0000000000c1', kind: 'invite', payload: { invite_id: INVITE, project_id: PROJECT, name: 'Launch' }, read_at: null, created_at: '2026-12-13T10:00:00.000Z' };
const N_TASK = { id: '0190a000-0000-7000-8000-0000000000c2', kind: 'task_assigned', payload: { task_id: PROJECT }, read_at: null, created_at: '2026-12-13T09:00:00.000Z' };

function setup(extra: (req: StubRequest) => StubAnswer | null = () => null) {
  let notifications: unknown[] = [N_INVITE, N_TASK, { ...N_TASK, id: 'x', kind: 'weekly_digest' }];
  const stub = stubFetch((req) => {
    const e = extra(req);
    if (e) return e;
    if (req.path.startsWith('/rest/v1/profiles')) return { status: 200, json: [PROFILE] };
    if (req.path.startsWith('/rest/v1/notifications')) return { status: 200, json: notifications };
    if (req.path.startsWith('/rest/v1/rpc/apply_mutations'))
      return { status: 200, json: (req.body as { batch: { client_id: string }[] }).batch.map((m) => ({ client_id: m.client_id, status: 'applied' })) };
    return { status: 200, json: [] };
  });
  const time = new FakeTime();
  const controller = new NetDataController({
    session: { getState: () => ({ status: 'signedIn' }), subscribe: () => () => {}, userId: () => USER, accessToken: () => 'tok' },
    db: new MemoryLocalDb(),
    backend: { baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch },
    now: time.now,
    scheduler: time,
    events: null,
    feed: null,
    log: () => {},
  });
  controller.start();
  const ids = () => {
    const s = controller.getState();
    return s.status === 'ready' ? s.notifications.map((n) => n.id) : null;
  };
  return { controller, stub, ids, setNotifications: (n: unknown[]) => (notifications = n) };
}

describe('notifications and acceptance in the controller', () => {
  it('reads unread notifications on reload and drops unknown kinds', async () => {
    const { ids } = setup();
    await settle();
    expect(ids()).toEqual([N_INVITE.id, N_TASK.id]);
  });

  it('keeps the previous notifications when reading them fails', async () => {
    let fail = false;
    const { controller, ids } = setup((req) => (fail && req.path.startsWith('/rest/v1/notifications') ? { status: 500, json: {} } : null));
    await settle();
    fail = true;
    await controller.reload();
    expect(ids()).toEqual([N_INVITE.id, N_TASK.id]);
  });

  it('accepting by id drops that notification and reloads before it answers', async () => {
    const { controller, stub, ids, setNotifications } = setup((req) =>
      req.path === '/functions/v1/invite-accept' ? { status: 200, json: { project_id: PROJECT, client_id: null } } : null,
    );
    await settle();
    setNotifications([N_TASK]);
    const before = stub.requests.filter((r) => r.path.startsWith('/rest/v1/profiles')).length;
    const outcome = await controller.acceptInvite({ invite_id: INVITE });
    expect(outcome).toEqual({ ok: true, projectId: PROJECT, clientId: null });
    expect(ids()).toEqual([N_TASK.id]);
    expect(stub.requests.filter((r) => r.path.startsWith('/rest/v1/profiles')).length).toBe(before + 1);
  });

  it('a failed acceptance changes nothing', async () => {
    const { controller, ids, stub } = setup((req) => (req.path === '/functions/v1/invite-accept' ? { status: 409, json: { error: 'used' } } : null));
    await settle();
    const before = stub.requests.length;
    expect(await controller.acceptInvite({ invite_id: INVITE })).toEqual({ ok: false, code: 'used' });
    expect(ids()).toEqual([N_INVITE.id, N_TASK.id]);
    expect(stub.requests.length).toBe(before + 1);
  });

  it('dismissing removes at once and marks read in the background, whatever its outcome', async () => {
    const { controller, ids, stub } = setup((req) => (req.path.startsWith('/rest/v1/rpc/apply_mutations') ? 'network' : null));
    await settle();
    controller.dismissNotification(N_TASK.id);
    expect(ids()).toEqual([N_INVITE.id]);
    await settle();
    const push = stub.requests.find((r) => r.path.startsWith('/rest/v1/rpc/apply_mutations'));
    const batch = (push?.body as { batch: { action: string; ops: { table: string; id: string }[] }[] }).batch;
    expect(batch[0]).toMatchObject({ action: 'notification.read', ops: [{ table: 'notifications', id: N_TASK.id }] });
    expect(ids()).toEqual([N_INVITE.id]);
  });
});
