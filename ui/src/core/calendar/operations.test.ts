import { describe, expect, it } from 'vitest';
import { CalendarApi, GoogleApiError, loadCalendarData } from './api';
import { ConnectFlow, POLL_EVERY_MS, POLL_MAX, type FlowState } from './connectFlow';
import * as ops from './operations';
import type { CalendarHost } from './operations';
import type { CalendarEvent, Connection } from '../controller/serverData';
import type { OnlineOutcome } from '../net/netDataController';
import { FakeTime } from '../net/testing/fakeTime';
import { stubFetch } from '../net/testing/stubFetch';

const row = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  provider: 'google',
  status: 'active',
  account_email: `${id}@example.at`,
  last_sync_at: null,
  last_error: null,
  ...over,
});
const event = (id: string, integration: string | null) => ({
  id,
  integration_id: integration,
  calendar_id: 'work',
  calendar_name: null,
  calendar_color: null,
  external_id: id,
  title: id,
  starts_at: '2025-03-10T09:00:00Z',
  ends_at: '2025-03-10T10:00:00Z',
  all_day: false,
  start_date: null,
  end_date: null,
  busy: true,
  location: null,
  meeting_url: null,
  html_link: null,
});

describe('calendar requests', () => {
  const NOW = Date.parse('2025-03-10T12:00:00Z');

  it('makes no events request without a connection', async () => {
    const { fetch, requests } = stubFetch(() => ({ status: 200, json: [] }));
    const api = new CalendarApi({ baseUrl: 'http://b', apiKey: 'k', fetch });
    expect(await loadCalendarData(api, 't', NOW)).toEqual({ connections: [], events: [] });
    expect(requests.map((r) => r.path.split('?')[0])).toEqual(['/rest/v1/integrations']);
  });

  it('asks for the select list and the window around now', async () => {
    const { fetch, requests } = stubFetch((r) => ({ status: 200, json: r.path.startsWith('/rest/v1/integrations') ? [row('c1')] : [event('e1', 'c1')] }));
    const api = new CalendarApi({ baseUrl: 'http://b', apiKey: 'k', fetch });
    const data = await loadCalendarData(api, 't', NOW);
    expect(data.events.map((e) => e.id)).toEqual(['e1']);
    const conn = new URL(`http://b${requests[0]!.path}`).searchParams;
    expect(conn.get('select')).toBe(
      'id,provider,status,account_email,last_sync_at,last_error,scopes,tasks_account,blocks_target,calendar_selection,tasks_config,calendars:settings->availableCalendars,google_tasklists:settings->availableTasklists,google_tasklist_state:settings->tasklists',
    );
    expect(conn.get('order')).toBe('created_at.asc');
    const ev = new URL(`http://b${requests[1]!.path}`).searchParams;
    expect(ev.get('starts_at')).toBe('lt.2025-04-09T12:00:00.000Z');
    expect(ev.get('ends_at')).toBe('gte.2025-03-03T12:00:00.000Z');
    expect(ev.get('order')).toBe('starts_at.asc');
    expect(ev.get('limit')).toBe('2000');
  });

  it.each([
    ['network', 'network' as const, 'google_0'],
    ['HTTP status', { status: 503 }, 'google_503'],
    ['error text of the answer', { status: 400, json: { error: 'invalid_locale' } }, 'invalid_locale'],
    ['an answer without url', { status: 200, json: { link: 'x' } }, 'google_502'],
    ['an url that is not one', { status: 200, json: { url: 'not a url' } }, 'google_502'],
  ])('a connect address failure (%s) is a GoogleApiError', async (_n, answer, message) => {
    const { fetch } = stubFetch(() => answer);
    const api = new CalendarApi({ baseUrl: 'http://b', apiKey: 'k', fetch });
    const err = await api.connectUrl('t', 'google', { locale: 'de' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(GoogleApiError);
    expect((err as Error).message).toBe(message);
  });

  it('a malformed list fails the load as a whole', async () => {
    const { fetch } = stubFetch((r) => ({ status: 200, json: r.path.startsWith('/rest/v1/integrations') ? [row('c1'), { id: 'c2' }] : [] }));
    const api = new CalendarApi({ baseUrl: 'http://b', apiKey: 'k', fetch });
    await expect(loadCalendarData(api, 't', NOW)).rejects.toBeInstanceOf(GoogleApiError);
  });
});

function fakeHost(connections: Connection[], events: CalendarEvent[], outcome: OnlineOutcome = { ok: true, mutation: {} as never }) {
  const state = { connections, events };
  const calls: [string, unknown][] = [];
  const host: CalendarHost = {
    api: null as never,
    connections: () => state.connections,
    events: () => state.events,
    replace: (d) => {
      if (d.connections) state.connections = [...d.connections];
      if (d.events) state.events = [...d.events];
    },
    runOnline: async (a, i) => {
      calls.push([a, i]);
      return outcome;
    },
    token: () => 't',
    ready: () => true,
    now: () => 0,
  };
  return { host, state, calls };
}
const c = (id: string, over: Partial<Connection> = {}): Connection => ({ ...(row(id) as unknown as Connection), calendar_selection: {}, tasks_account: false, blocks_target: false, ...over });

describe('connection operations', () => {
  it('disconnecting removes the connection and its events', async () => {
    const { host, state, calls } = fakeHost([c('a'), c('b')], [event('1', 'a'), event('2', 'b'), event('3', null)] as never);
    expect((await ops.disconnectCalendar(host, 'a')).ok).toBe(true);
    expect(calls).toEqual([['integration.disconnect', { id: 'a' }]]);
    expect(state.connections.map((x) => x.id)).toEqual(['b']);
    expect(state.events.map((e) => e.id)).toEqual(['2', '3']);
  });
  it('disconnecting the last connection empties events without an integration id too', async () => {
    const { host, state } = fakeHost([c('a')], [event('1', 'a'), event('3', null)] as never);
    await ops.disconnectCalendar(host, 'a');
    expect(state.events).toEqual([]);
  });
  it('a failed change leaves memory unchanged', async () => {
    const { host, state } = fakeHost([c('a')], [event('1', 'a')] as never, { ok: false, reason: 'offline' });
    expect((await ops.disconnectCalendar(host, 'a')).ok).toBe(false);
    expect((await ops.setBlocksTarget(host, 'a', true)).ok).toBe(false);
    expect(state.connections).toEqual([c('a')]);
    expect(state.events).toHaveLength(1);
  });
  it('disconnectGoogle reports error without a Google Tasks connection', async () => {
    const { host, calls } = fakeHost([c('a')], []);
    expect(await ops.disconnectGoogle(host)).toEqual({ ok: false, reason: 'error' });
    expect(calls).toEqual([]);
  });
  it('tasks account and blocks target are exclusive; switching blocks off touches only that one', async () => {
    const { host, state } = fakeHost([c('a', { tasks_account: true, blocks_target: true }), c('b')], []);
    await ops.setTasksAccount(host, 'b');
    await ops.setBlocksTarget(host, 'b', true);
    expect(state.connections.map((x) => [x.id, x.tasks_account, x.blocks_target])).toEqual([
      ['a', false, false],
      ['b', true, true],
    ]);
    await ops.setBlocksTarget(host, 'b', false);
    expect(state.connections.map((x) => x.blocks_target)).toEqual([false, false]);
  });
  it('selecting calendars replaces the selection in memory', async () => {
    const { host, state, calls } = fakeHost([c('a', { calendar_selection: { x: false } })], []);
    await ops.selectCalendars(host, 'a', { y: true });
    expect(calls[0]).toEqual(['integration.select_calendars', { id: 'a', selection: { y: true } }]);
    expect(state.connections[0]!.calendar_selection).toEqual({ y: true });
  });
});

describe('connect flow', () => {
  function setup(opts: { url?: string | Error; allowed?: boolean; appearAfter?: number; blocks?: boolean } = {}) {
    const time = new FakeTime();
    let list: Connection[] = [c('g1')];
    let refreshes = 0;
    const opened: string[] = [];
    const states: FlowState[] = [];
    const flow = new ConnectFlow({
      connectUrl: async () => {
        if (opts.url instanceof Error) throw opts.url;
        return opts.url ?? 'http://127.0.0.1:54321/site/connect/google?state=s';
      },
      allowed: () => opts.allowed ?? true,
      open: (u) => {
        opened.push(u);
      },
      refresh: async () => {
        refreshes++;
        if (opts.appearAfter !== undefined && refreshes >= opts.appearAfter)
          list = opts.blocks ? [c('m1', { provider: 'microsoft', blocks_target: true })] : [c('g1'), c('g2')];
        return list;
      },
      connections: () => list,
      scheduler: time,
      onChange: (s) => states.push(s),
    });
    return { time, flow, opened, states, refreshes: () => refreshes };
  }

  it('polls every 5 s until a new account of the provider shows', async () => {
    const t = setup({ appearAfter: 3 });
    await t.flow.start('google', 'de');
    expect(t.opened).toHaveLength(1);
    expect(t.flow.current.phase).toBe('opened');
    await t.time.advance(POLL_EVERY_MS * 2);
    expect(t.refreshes()).toBe(2);
    await t.time.advance(POLL_EVERY_MS);
    expect(t.refreshes()).toBe(3);
    expect(t.flow.current.phase).toBe('idle');
    await t.time.advance(POLL_EVERY_MS * 10);
    expect(t.refreshes()).toBe(3);
  });
  it('a blocks consent waits for a Microsoft connection that is the target', async () => {
    const t = setup({ appearAfter: 2, blocks: true });
    await t.flow.start('microsoft', 'de', 'm1');
    expect(t.flow.current).toEqual({ phase: 'opened', provider: 'microsoft', blocks: true });
    await t.time.advance(POLL_EVERY_MS * 2);
    expect(t.flow.current.phase).toBe('idle');
  });
  it('gives up after 60 reads', async () => {
    const t = setup();
    await t.flow.start('google', 'de');
    await t.time.advance(POLL_EVERY_MS * (POLL_MAX + 5));
    expect(t.refreshes()).toBe(POLL_MAX);
    expect(t.time.pending()).toEqual([]);
  });
  it('stops when the settings close', async () => {
    const t = setup();
    await t.flow.start('google', 'de');
    await t.time.advance(POLL_EVERY_MS);
    t.flow.stop();
    await t.time.advance(POLL_EVERY_MS * 5);
    expect(t.refreshes()).toBe(1);
  });
  it.each([
    ['the address request fails', { url: new Error('google_0') }],
    ['the address is refused by the opener rules', { allowed: false }],
  ])('fails when %s, opening nothing', async (_n, o) => {
    const t = setup(o);
    await t.flow.start('google', 'de');
    expect(t.flow.current.phase).toBe('failed');
    expect(t.opened).toEqual([]);
    expect(t.time.pending()).toEqual([]);
  });
});

describe('Google Tasks form', async () => {
  const { formOf, configOf, eligibleTargets, sameForm } = await import('./tasksForm');
  const { googleTasklistId } = await import('../clock/ids');
  const U = 'u1';
  const L1 = { id: 'G1', title: 'Einkauf', isDefault: true };
  const L2 = { id: 'G2', title: 'Arbeit', isDefault: false };
  const own = (id: string, over: Record<string, unknown> = {}) => ({ id, owner_id: U, name: id, sort_key: 'a', client_id: null, deleted_at: null, field_clock: {}, ...over }) as never;
  it('reads the default entry for the default list', () => {
    expect(formOf({ mode: 'lists', lists: [{ id: '@default', target: 'new' }] }, [L1, L2])).toEqual({ mode: 'lists', targets: { G1: 'new' } });
  });
  it('sends one entry per selected list, or the stored ones while the lists are unknown', () => {
    const stored = { mode: 'lists' as const, lists: [{ id: '@default', target: 'new' }] };
    expect(configOf({ mode: 'lists', targets: { G2: 'new' } }, stored, [L1, L2])).toEqual({ mode: 'lists', lists: [{ id: 'G2', target: 'new' }] });
    expect(configOf({ mode: 'separate', targets: {} }, stored, null)).toEqual({ mode: 'separate', lists: stored.lists });
    expect(sameForm({ mode: 'lists', targets: { G1: 'new' } }, { mode: 'lists', targets: { G1: 'new' } })).toBe(true);
  });
  it('offers own lists except the mirror list and lists taken by another Google list', () => {
    const mirror = googleTasklistId(U, 'G1');
    const lists = [own('a0000000-0000-4000-8000-000000000001'), own(mirror), own('b0000000-0000-4000-8000-000000000002', { owner_id: 'other' }), own('c0000000-0000-4000-8000-000000000003')];
    const form = { mode: 'lists' as const, targets: { G1: 'new', G2: 'C0000000-0000-4000-8000-000000000003' } };
    expect(eligibleTargets(form, 'G1', lists, U).map((l: { id: string }) => l.id)).toEqual(['a0000000-0000-4000-8000-000000000001']);
  });
});
