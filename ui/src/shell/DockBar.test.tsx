// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TextCatalogue } from '../texts/catalogue';
import { DockBar } from './DockBar';
import { LANGUAGE_KEY } from './storedLanguage';
import { fakeTimers, spiedBridge, withTexts } from './testing';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

async function mount(mode?: { collapsed?: boolean; autoHide?: boolean; side?: 'left' | 'right' }) {
  const bridge = spiedBridge();
  if (mode?.side) await bridge.dockSetSide(mode.side);
  if (mode?.autoHide) await bridge.dockSetAutoHide(true);
  if (mode?.collapsed) await bridge.dockSetCollapsed(true);
  vi.clearAllMocks();
  const catalogue = new TextCatalogue('de');
  render(withTexts(<DockBar bridge={bridge} timers={fakeTimers} />, 'de', catalogue));
  await act(async () => {});
  return { bridge, catalogue };
}

describe('DockBar', () => {
  it('renders the grip, one button per view and the collapse button, labelled in the language', async () => {
    await mount();
    const nav = screen.getByRole('navigation', { name: 'Tovira-Dock' });
    expect(nav.getAttribute('data-side')).toBe('right');
    const labels = screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual([
      'Dock verschieben (Pfeiltasten hoch und runter)', 'Home', 'Projekte', 'Tasks', 'Notizen', 'Kalender', 'Agent (bald)', 'Spiel',
      'Dock einklappen',
    ]);
  });

  it('a view button toggles the panel with the view and marks the view shown', async () => {
    const { bridge } = await mount();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Kalender' })));
    expect(bridge.panelToggle).toHaveBeenCalledWith('calendar', Date.now());
    expect(screen.getByRole('button', { name: 'Kalender' }).getAttribute('aria-current')).toBe('page');
    await act(async () => bridge.bus.emit('panel:status', { visible: false, view: 'calendar', focusMode: false }));
    expect(screen.getByRole('button', { name: 'Kalender' }).getAttribute('aria-current')).toBeNull();
  });

  it('agent does nothing; the game hint changes the label and wiggles when it turns on', async () => {
    const { bridge } = await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Agent (bald)' }));
    expect(bridge.panelToggle).not.toHaveBeenCalled();
    await act(async () => bridge.bus.emit('game:hint', { unlocked: true, roundsLeft: 2 }));
    const game = screen.getByRole('button', { name: 'Spiel – freigeschaltet' });
    expect(game.getAttribute('data-wiggle')).toBe('true');
    await act(async () => bridge.bus.emit('game:hint', { unlocked: true, roundsLeft: 0 }));
    expect(screen.getByRole('button', { name: 'Spiel' })).toBeTruthy();
  });

  it('follows language and theme from the panel', async () => {
    const { bridge } = await mount();
    await act(async () => bridge.bus.emit('app:locale', 'en'));
    expect(screen.getByRole('button', { name: 'Projects' })).toBeTruthy();
    await act(async () => bridge.bus.emit('app:theme', 'light'));
    expect(document.documentElement.dataset.theme).toBe('light');
  });

  it('takes the language the panel stored before the dock listened, and later writes of it', async () => {
    // The panel announced English while this page was still loading.
    localStorage.setItem(LANGUAGE_KEY, 'en');
    await mount();
    expect(screen.getByRole('button', { name: 'Projects' })).toBeTruthy();
    // The panel's next write, seen as the storage event of the other window.
    localStorage.setItem(LANGUAGE_KEY, 'de');
    await act(async () => window.dispatchEvent(new StorageEvent('storage', { key: LANGUAGE_KEY, newValue: 'de' })));
    expect(screen.getByRole('button', { name: 'Projekte' })).toBeTruthy();
    // An unknown value changes nothing.
    localStorage.setItem(LANGUAGE_KEY, 'fr');
    await act(async () => window.dispatchEvent(new StorageEvent('storage', { key: LANGUAGE_KEY, newValue: 'fr' })));
    expect(screen.getByRole('button', { name: 'Projekte' })).toBeTruthy();
  });

  it('takes the theme the panel stored, at mount and from later writes', async () => {
    localStorage.setItem('task.theme', 'light');
    await mount();
    expect(document.documentElement.dataset.theme).toBe('light');
    localStorage.setItem('task.theme', 'dark');
    await act(async () => window.dispatchEvent(new StorageEvent('storage', { key: 'task.theme', newValue: 'dark' })));
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('the grip moves the dock by arrow keys as one start/to/end sequence', async () => {
    const { bridge } = await mount();
    const grip = screen.getByRole('button', { name: /Dock verschieben/ });
    await act(async () => fireEvent.keyDown(grip, { key: 'ArrowUp' }));
    await act(async () => fireEvent.keyDown(grip, { key: 'ArrowDown', shiftKey: true }));
    expect(vi.mocked(bridge.dockDragTo).mock.calls).toEqual([[-24], [96]]);
    expect(bridge.dockDragStart).toHaveBeenCalledTimes(2);
    expect(bridge.dockDragEnd).toHaveBeenCalledTimes(2);
  });

  it('dragging sends at most one position per frame and a final one before the end', async () => {
    const { bridge } = await mount();
    const grip = screen.getByRole('button', { name: /Dock verschieben/ });
    fireEvent.pointerDown(grip, { button: 0, pointerId: 1, screenY: 100 });
    fireEvent.pointerMove(grip, { pointerId: 1, screenY: 110 });
    fireEvent.pointerMove(grip, { pointerId: 1, screenY: 130 });
    act(() => vi.advanceTimersByTime(16));
    fireEvent.pointerMove(grip, { pointerId: 1, screenY: 90 });
    await act(async () => fireEvent.pointerUp(grip, { pointerId: 1, screenY: 90 }));
    act(() => vi.advanceTimersByTime(50));
    expect(vi.mocked(bridge.dockDragTo).mock.calls).toEqual([[30], [-10]]);
    expect(bridge.dockDragEnd).toHaveBeenCalledTimes(1);
  });

  it('collapse button collapses; its arrow follows the side', async () => {
    const { bridge } = await mount({ side: 'left' });
    expect(screen.getByRole('navigation').getAttribute('data-side')).toBe('left');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Dock einklappen' })));
    expect(bridge.dockSetCollapsed).toHaveBeenCalledWith(true);
  });

  it.each([
    [{ collapsed: true }, 'dockSetCollapsed', false],
    [{ autoHide: true }, 'dockPeek', true],
  ] as const)('tab mode %j: click calls %s(%s)', async (mode, op, arg) => {
    const { bridge } = await mount(mode);
    await act(async () => fireEvent.click(screen.getByTestId('dock-tab')));
    expect(bridge[op]).toHaveBeenCalledWith(arg);
  });

  it('auto-hide: hovering the tab 150 ms peeks, leaving earlier cancels; leaving the strip for 500 ms hides', async () => {
    const { bridge } = await mount({ autoHide: true });
    const tab = screen.getByTestId('dock-tab');
    fireEvent.pointerEnter(tab);
    act(() => vi.advanceTimersByTime(149));
    fireEvent.pointerLeave(tab);
    act(() => vi.advanceTimersByTime(500));
    expect(bridge.dockPeek).not.toHaveBeenCalled();
    fireEvent.pointerEnter(tab);
    await act(async () => vi.advanceTimersByTime(150));
    expect(bridge.dockPeek).toHaveBeenCalledWith(true);
    const nav = screen.getByRole('navigation');
    fireEvent.pointerLeave(nav);
    act(() => vi.advanceTimersByTime(400));
    fireEvent.pointerEnter(nav);
    act(() => vi.advanceTimersByTime(500));
    expect(bridge.dockPeek).toHaveBeenCalledTimes(1);
    fireEvent.pointerLeave(nav);
    await act(async () => vi.advanceTimersByTime(500));
    expect(bridge.dockPeek).toHaveBeenLastCalledWith(false);
  });
});
