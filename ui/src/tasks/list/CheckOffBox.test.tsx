// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHarness } from '../testing/harness';
import { CheckOffBox } from './CheckOffBox';

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setup(checked: boolean, over: Parameters<typeof createHarness>[1] = {}, sound = true) {
  const h = createHarness('2026-12-09T09:00:00Z', over);
  const onToggle = vi.fn();
  render(h.wrap(<CheckOffBox checked={checked} label="„A“ erledigt" sound={sound} onToggle={onToggle} />));
  const effect = () => screen.getByRole('checkbox').parentElement!.getAttribute('data-effect');
  return { h, onToggle, effect };
}

describe('check-off feedback', () => {
  it('completing bursts and pops; the effect is gone after 350 ms', () => {
    const { h, onToggle, effect } = setup(false);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(onToggle).toHaveBeenCalledWith(true);
    expect(effect()).toBe('burst');
    expect(h.env.playPop).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(349));
    expect(effect()).toBe('burst');
    act(() => vi.advanceTimersByTime(1));
    expect(effect()).toBeNull();
  });

  it.each([
    ['reduced motion tints', { reducedMotion: () => true }, true, 'tint', 1],
    ['a hidden panel stays silent', { panelVisible: () => false }, true, 'burst', 0],
    ['sound off in the profile stays silent', {}, false, 'burst', 0],
  ] as const)('%s', (_n, over, sound, fx, pops) => {
    const { h, effect } = setup(false, over, sound);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(effect()).toBe(fx);
    expect(h.env.playPop).toHaveBeenCalledTimes(pops);
  });

  it('reopening gives no feedback', () => {
    const { h, onToggle, effect } = setup(true);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(onToggle).toHaveBeenCalledWith(false);
    expect(effect()).toBeNull();
    expect(h.env.playPop).not.toHaveBeenCalled();
  });
});
