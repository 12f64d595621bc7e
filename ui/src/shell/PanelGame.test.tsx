// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../core';
import { PanelShell } from './PanelShell';
import { fakeAuth, fakeData, fakeServices, fakeTimers, readyState, spiedBridge, withTexts } from './testing';
import { BATCH_DELAY_MS, type UsageEvent } from './usageEvents';
import { FakeGameOps, gameState } from '../views/game/testing';
import { HINT_REBROADCAST_MS } from '../views/game/logic/unlock';

// 2026-12-13 10:00 in Vienna.
const NOW = Date.parse('2026-12-13T09:00:00Z');

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const done = (i: number, over: Partial<Task> = {}) =>
  ({
    id: `t${i}`, title: `T${i}`, status: 'done', completed_at: `2026-12-13T0${i}:00:00Z`, parent_task_id: null,
    assignee_id: null, created_by: 'u1', deleted_at: null, ...over,
  }) as unknown as Task;

function mount(tasks: Task[], search = '?view=tasks') {
  const bridge = spiedBridge(search);
  const data = fakeData(readyState({ tasks }, { analytics_opt_in: true }));
  const services = { ...fakeServices(fakeAuth({ status: 'signedIn', email: 'a@b.c' }), data), game: new FakeGameOps() };
  const sent: UsageEvent[] = [];
  const sendUsage = vi.fn(async (events: UsageEvent[]) => void sent.push(...events));
  render(withTexts(<PanelShell bridge={bridge} services={services} timers={fakeTimers} storage={localStorage} sendUsage={sendUsage} />));
  const hints = () => vi.mocked(bridge.emit).mock.calls.filter((c) => c[0] === 'game:hint').map((c) => c[1]);
  return { bridge, data, ops: services.game, hints, sent };
}

describe('the game hint', () => {
  it('two done tasks: no unlock; a third unlocks at once with 3 rounds and records "game_unlocked"; sent again every 60 s', async () => {
    const { data, hints, sent } = mount([done(1), done(2), done(3, { parent_task_id: 't1' })]);
    await act(async () => {});
    expect(hints()).toEqual([{ unlocked: false, roundsLeft: 0 }]);
    act(() => vi.advanceTimersByTime(HINT_REBROADCAST_MS - 1));
    expect(hints()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(hints()).toEqual([{ unlocked: false, roundsLeft: 0 }, { unlocked: false, roundsLeft: 0 }]);
    act(() => data.store.set(readyState({ tasks: [done(1), done(2), done(3, { parent_task_id: 't1' }), done(4)] }, { analytics_opt_in: true })));
    expect(hints().at(-1)).toEqual({ unlocked: true, roundsLeft: 3 });
    expect(hints()).toHaveLength(3);
    await act(async () => vi.advanceTimersByTime(BATCH_DELAY_MS));
    expect(sent.filter((e) => e.name === 'game_unlocked')).toEqual([{ name: 'game_unlocked', props: {} }]);
  });

  it('follows what the game view loaded: scored rounds and the backend count', async () => {
    const { ops, hints } = mount([], '?view=game');
    await act(async () => {});
    expect(screen.getByTestId('game-view')).toBeTruthy();
    expect(screen.queryByTestId('view-placeholder')).toBeNull();
    expect(hints()).toEqual([{ unlocked: false, roundsLeft: 0 }]);
    await act(async () => ops.answer('state', gameState({ done_today: 3, scored_today: 2 })));
    expect(hints().at(-1)).toEqual({ unlocked: true, roundsLeft: 1 });
  });

  it('is not sent while signed out', async () => {
    const bridge = spiedBridge('?view=tasks');
    render(withTexts(<PanelShell bridge={bridge} services={fakeServices()} timers={fakeTimers} storage={localStorage} />));
    await act(async () => vi.advanceTimersByTime(3 * HINT_REBROADCAST_MS));
    expect(vi.mocked(bridge.emit).mock.calls.filter((c) => c[0] === 'game:hint')).toEqual([]);
  });
});

const SESSION = { session_id: 's', token: 't', seed: 1, game_key: 'task-snake', bundle_version: '1.0.0', week_start: '2026-12-07', scored: true };

/** The game view in the panel with a round running on a ready frame. */
async function runningRound() {
  const m = mount([done(1), done(2), done(4)], '?view=game');
  await act(async () => m.ops.answer('state', gameState()));
  const frame = screen.getByTestId('game-board').querySelector('iframe')!;
  const post = vi.spyOn(frame.contentWindow!, 'postMessage');
  act(() => window.dispatchEvent(new MessageEvent('message', { data: { v: 1, type: 'ready', game: 'Task Snake' }, source: frame.contentWindow })));
  act(() => screen.getByRole('button', { name: 'Starten' }).click());
  await act(async () => m.ops.answer('start', { status: 'ok', session: SESSION }));
  act(() => window.dispatchEvent(new MessageEvent('message', { data: { v: 1, type: 'score', score: 9 }, source: frame.contentWindow })));
  return { ...m, post, messages: () => post.mock.calls.map((c) => c[0]) };
}

describe('the game view in the panel', () => {
  it('hiding the panel pauses; showing the game again keeps the paused round until "Weiter"', async () => {
    const { bridge, ops, messages } = await runningRound();
    await act(async () => bridge.bus.emit('panel:status', { visible: false, focusMode: false }));
    expect(messages().at(-1)).toEqual({ v: 1, type: 'pause' });
    await act(async () => bridge.bus.emit('panel:show', { view: 'game', requestedAt: Date.now(), source: 'click' }));
    await act(async () => bridge.bus.emit('panel:status', { visible: true, focusMode: false }));
    expect(screen.getByText('Pausiert')).toBeTruthy();
    expect(ops.finish).not.toHaveBeenCalled();
    act(() => screen.getByRole('button', { name: 'Weiter' }).click());
    expect(messages().at(-1)).toEqual({ v: 1, type: 'resume' });
    expect(screen.getByTestId('game-view').getAttribute('data-phase')).toBe('running');
  });

  it('showing another view leaves the round: its score goes out with zero telemetry', async () => {
    const { bridge, ops } = await runningRound();
    await act(async () => bridge.bus.emit('panel:status', { visible: false, focusMode: false }));
    await act(async () => bridge.bus.emit('panel:show', { view: 'tasks', requestedAt: Date.now(), source: 'click' }));
    expect(ops.callsOf('finish')).toEqual([[{ session_id: 's', token: 't', score: 9, telemetry: { durationMs: 0, steps: 0, items: 0, inputs: 0, fps: 0 } }]]);
    expect(screen.queryByTestId('game-view')).toBeNull();
  });

  it('outside a round, showing the game again starts it fresh', async () => {
    const { ops, bridge } = mount([], '?view=game');
    await act(async () => ops.answer('state', gameState()));
    await act(async () => bridge.bus.emit('panel:show', { view: 'game', requestedAt: Date.now(), source: 'click' }));
    expect(ops.state).toHaveBeenCalledTimes(2);
  });
});
