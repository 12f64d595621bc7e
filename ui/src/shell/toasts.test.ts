import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOAST_MS, ToastController } from './toasts';

describe('toast protocol', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const timers = { setTimeout: (f: () => void, ms: number) => setTimeout(f, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };

  it('one toast at a time, gone 8000 ms after it was set; a replacement restarts the time', () => {
    const c = new ToastController(vi.fn(), timers);
    c.show({ mutation: { client_id: 'a' }, message: 'eins' });
    vi.advanceTimersByTime(5000);
    c.show({ mutation: { client_id: 'b' }, message: 'zwei' });
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(c.getState()?.message).toBe('zwei');
    vi.advanceTimersByTime(1);
    expect(c.getState()).toBeNull();
  });

  it('undo undoes the reported mutation once and removes the toast', () => {
    const undo = vi.fn();
    const c = new ToastController(undo, timers);
    const mutation = { client_id: 'm1' };
    c.show({ mutation, message: 'x' });
    c.undoCurrent();
    c.undoCurrent();
    expect(undo).toHaveBeenCalledTimes(1);
    expect(undo).toHaveBeenCalledWith(mutation);
    expect(c.getState()).toBeNull();
  });

  it('a toast reporting an undo offers no undo', () => {
    const undo = vi.fn();
    const c = new ToastController(undo, timers);
    c.show({ mutation: { client_id: 'u', undoes: 'm1' }, message: 'Rückgängig gemacht' });
    expect(c.getState()?.canUndo).toBe(false);
    c.undoCurrent();
    expect(undo).not.toHaveBeenCalled();
    expect(c.getState()).not.toBeNull();
  });

  it('closing cancels the timer and the snapshot stays stable between changes', () => {
    const c = new ToastController(vi.fn(), timers);
    c.show({ mutation: {}, message: 'x' });
    expect(c.getState()).toBe(c.getState());
    c.close();
    expect(c.getState()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
