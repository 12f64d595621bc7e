import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventForAction, isKnownEvent, UsageEvents } from './usageEvents';
import { FunnelCounter } from './funnel';

describe('usage event catalogue', () => {
  it.each([
    ['app_opened', {}, true],
    ['app_opened', { extra: 1 }, false],
    ['panel_opened', { source: 'hover' }, true],
    ['panel_opened', { source: 'dock' }, false],
    ['panel_opened', {}, false],
    ['ai_parse_confirmed', { count: 50 }, true],
    ['ai_parse_confirmed', { count: 51 }, false],
    ['ai_parse_confirmed', { count: 1.5 }, false],
    ['command_used', { type: 'ai' }, true],
    ['made_up', {}, false],
    ['toString', {}, false],
  ])('%s %j known: %s', (name, props, known) => expect(isKnownEvent(name, props)).toBe(known));

  it.each([
    ['task.create', {}, { name: 'task_created', props: { source: 'manual' } }],
    ['task.create', { source: 'ai' }, { name: 'task_created', props: { source: 'ai' } }],
    ['task.update', { id: 'x', patch: { status: 'done' } }, { name: 'task_completed', props: {} }],
    ['task.update', { id: 'x', patch: { status: 'doing' } }, null],
    ['project.create', { template: 'launch' }, { name: 'project_created', props: { template: 'launch' } }],
    ['share.create', {}, { name: 'share_link_created', props: {} }],
    ['note.create', {}, null],
  ])('%s %j -> %j', (action, input, event) => expect(eventForAction(action, input)).toEqual(event));
});

describe('usage event queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const timers = { setTimeout: (f: () => void, ms: number) => setTimeout(f, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  const id = () => ({ get: () => 'anon', forget: vi.fn() });

  it('sends nothing without consent; batches 5 s after the first event', async () => {
    const send = vi.fn(async () => {});
    const q = new UsageEvents(send, id(), timers);
    q.record('app_opened');
    q.setConsent(true);
    q.record('app_opened');
    await vi.advanceTimersByTimeAsync(4000);
    q.record('task_completed');
    await vi.advanceTimersByTimeAsync(999);
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(send).toHaveBeenCalledWith([{ name: 'app_opened', props: {} }, { name: 'task_completed', props: {} }], 'anon');
  });

  it('keeps at most 100, requeues a failed batch, and forgets everything on withdrawal', async () => {
    const send = vi.fn(async () => {
      throw new Error('down');
    });
    const anon = id();
    const q = new UsageEvents(send, anon, timers);
    q.setConsent(true);
    for (let i = 0; i < 105; i++) q.record('ai_parse_confirmed', { count: i % 51 });
    expect(q.pending()).toHaveLength(100);
    expect(q.pending()[0]).toEqual({ name: 'ai_parse_confirmed', props: { count: 5 } });
    await vi.advanceTimersByTimeAsync(5000);
    expect(q.pending()).toHaveLength(100);
    q.setConsent(false);
    expect(q.pending()).toHaveLength(0);
    expect(anon.forget).toHaveBeenCalled();
  });
});

describe('first-run counters', () => {
  const storage = () => {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
  };

  it('reports a step once, remembers it only after acceptance, never twice at the same time', async () => {
    const s = storage();
    let fail = true;
    const send = vi.fn(async () => {
      if (fail) throw new Error('x');
    });
    const c = new FunnelCounter(send, s, '1.2.3', true);
    await c.count('first_start');
    expect(s.getItem('tk-funnel-v1')).toBeNull();
    fail = false;
    await Promise.all([c.count('first_start'), c.count('first_start')]);
    expect(send).toHaveBeenCalledTimes(2);
    expect(send).toHaveBeenLastCalledWith('first_start', 'windows', '1.2.3');
    await c.count('first_start');
    expect(send).toHaveBeenCalledTimes(2);
    expect(JSON.parse(s.getItem('tk-funnel-v1')!)).toEqual(['first_start']);
  });

  it.each([['1.2.3', 1], ['0.1.15-beta.2', 1], ['1', 0], ['1.2.3.4.5', 0], ['12345.1', 0], ['1.2-with space', 0]])(
    'version %j sends %i',
    async (version, calls) => {
      const send = vi.fn(async () => {});
      await new FunnelCounter(send, storage(), version, true).count('signed_in');
      expect(send).toHaveBeenCalledTimes(calls);
    },
  );

  it('outside the host nothing is sent', async () => {
    const send = vi.fn(async () => {});
    await new FunnelCounter(send, storage(), '1.0', false).count('first_start');
    expect(send).not.toHaveBeenCalled();
  });
});
