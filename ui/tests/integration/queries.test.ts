/** The read-only queries, the client report and the online path against
 *  the stand-in. */
import { afterEach, expect, it } from 'vitest';
import { describeBackend, device, freshEmail, waitFor, type Device } from './harness';

const started: Device[] = [];
afterEach(() => {
  for (const d of started.splice(0)) d.stop();
});

describeBackend('queries', () => {
  it('members, history and time totals of a project', async () => {
    const d = await device(freshEmail('queries'), { realtime: false });
    started.push(d);
    const c = d.controller;
    const project = c.dispatch('project.create', { name: 'Website' })!.entity_ids[0]!;
    const task = c.dispatch('task.create', { title: 'Copy', project_id: project })!.entity_ids[0]!;
    c.dispatch('task.update', { id: task, patch: { title: 'Copy text' } });
    const started0 = new Date(Date.now() - 90_000).toISOString();
    const entry = c.dispatch('time.start', { task_id: task, started_at: started0 })!.entity_ids[0]!;
    c.dispatch('time.stop', { id: entry, ended_at: new Date(Date.now() - 30_000).toISOString() });
    await waitFor(() => c.engine()!.pendingCount() === 0, 'push');

    const me = d.session.current()!.user.id;
    const members = await c.members(project);
    expect(members).toEqual([{ userId: me, role: 'owner', name: expect.any(String) }]);

    const history = await c.history(task);
    expect(history!.map((h) => h.action)).toEqual(['task.update', 'task.create']);
    expect(history![0]).toMatchObject({ user_id: me, actor: 'user', undone_at: null });

    const totals = await c.projectTimeTotals(project);
    expect(totals).toEqual([{ task_id: task, user_id: me, seconds: 60 }]);

    expect(await c.members('00000000-0000-4000-8000-000000000000')).toEqual([]);
  });

  it('reports the client after the first reload', async () => {
    const d = await device(freshEmail('report'), { realtime: false });
    started.push(d);
    await waitFor(() => d.net.count('/rest/v1/rpc/report_client', 'POST') === 1, 'client report');
    expect(d.net.log.find((r) => r.path === '/rest/v1/rpc/report_client')!.body).toEqual({ p_platform: 'windows', p_version: null });
  });

  it('an online action the backend refuses reports "rejected" with its code', async () => {
    const owner = await device(freshEmail('online-owner'), { realtime: false });
    const other = await device(freshEmail('online-other'), { realtime: false });
    started.push(owner, other);
    const project = owner.controller.dispatch('project.create', { name: 'Mine' })!.entity_ids[0]!;
    await waitFor(() => owner.controller.engine()!.pendingCount() === 0, 'push');
    const outcome = await other.controller.runOnline('member.remove', { project_id: project, user_id: owner.session.current()!.user.id });
    expect(outcome).toMatchObject({ ok: false, reason: 'rejected', code: expect.any(String) });
    other.net.online = false;
    expect(await other.controller.runOnline('member.remove', { project_id: project, user_id: owner.session.current()!.user.id })).toMatchObject({
      ok: false,
      reason: 'offline',
    });
  });
});
