// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanelShell } from '../../shell/PanelShell';
import { fakeAuth, fakeData, fakeServices, fakeTimers, readyState, spiedBridge, withTexts } from '../../shell/testing';
import type { ViewState } from '../../shell/services';
import { TextCatalogue } from '../../texts/catalogue';
import { startChoices } from './onboardingState';

// 23:30 UTC on 10 March: already the 11th in Vienna, still the 10th in New York.
const NOW = Date.UTC(2026, 2, 10, 23, 30);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The real shell over a new user's profile; writes of the profile land in
 *  the fake data state, as the controller's would. */
function mount(profile: Record<string, unknown> = {}, catalogue = new TextCatalogue('de'), bridge = spiedBridge()) {
  const data = fakeData(readyState({}, { onboarding_done: false, timezone: 'Europe/Berlin', dock_side: 'right', ...profile }));
  data.dispatch = vi.fn(() => ({ id: 'm1' }) as never);
  data.updateProfile = vi.fn((patch: Record<string, unknown>) => {
    const s = data.store.state as Extract<ViewState, { status: 'ready' }>;
    data.store.set({ ...s, profile: { ...s.profile, ...patch } } as ViewState);
    return { id: 'm2' } as never;
  });
  const services = fakeServices(fakeAuth({ status: 'signedIn', email: 'lena@example.org' }), data);
  render(withTexts(<PanelShell bridge={bridge} services={services} timers={fakeTimers} storage={localStorage} />, 'de', catalogue));
  return { bridge, data, catalogue };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const heading = () => screen.getByRole('heading', { level: 2 });
const settle = () => act(async () => {});

describe('onboarding', () => {
  it('walks the four steps: counter, focus on each title, language and dock side at once, the task in the chosen zone, one profile write at the end', async () => {
    const { bridge, data, catalogue } = mount();
    await settle();
    expect(screen.getByText('Schritt 1 von 4')).toBeTruthy();
    expect(heading().textContent).toBe('Sprache und Zeitzone');
    expect(document.activeElement).toBe(heading());
    expect(screen.queryByRole('button', { name: 'Zurück' })).toBeNull();

    // Language switches the UI at once; the zone is chosen from the list.
    fireEvent.click(screen.getByRole('radio', { name: 'Englisch' }));
    expect(catalogue.language).toBe('en');
    expect(heading().textContent).toBe('Language and time zone');
    fireEvent.click(screen.getByRole('combobox', { name: 'Time zone' }));
    fireEvent.click(screen.getByRole('option', { name: 'America/New York' }));
    fireEvent.click(button('Next'));

    expect(screen.getByText('Step 2 of 4')).toBeTruthy();
    expect(document.activeElement).toBe(heading());
    expect(screen.getByText('Ctrl+Alt+Space opens and closes the panel from anywhere.')).toBeTruthy();
    expect(screen.getByText('Ctrl+Alt+N creates a task without leaving the current app.')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Left' }));
    expect(bridge.dockSetSide).toHaveBeenLastCalledWith('left');
    // Back and forth keeps the choices.
    fireEvent.click(button('Back'));
    expect((screen.getByRole('radio', { name: 'English' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button('Next'));
    fireEvent.click(button('Next'));

    expect(heading().textContent).toBe('Privacy');
    fireEvent.click(screen.getByRole('switch', { name: 'Send anonymous usage statistics and error reports' }));
    fireEvent.click(button('Next'));

    expect(heading().textContent).toBe('Your first task');
    expect(screen.queryByRole('button', { name: 'Skip' })).toBeNull();
    expect(button('Done')).toBeTruthy();
    const field = screen.getByRole('textbox', { name: 'Task title' }) as HTMLInputElement;
    expect(field.maxLength).toBe(500);
    fireEvent.change(field, { target: { value: '  Angebot an Lena schicken ' } });
    expect(data.updateProfile).not.toHaveBeenCalled();
    fireEvent.click(button('Create and get started'));

    expect(data.dispatch).toHaveBeenCalledWith('task.create', { title: 'Angebot an Lena schicken', due_date: '2026-03-10' });
    expect(data.updateProfile).toHaveBeenCalledTimes(1);
    expect(data.updateProfile).toHaveBeenCalledWith({
      locale: 'en', timezone: 'America/New_York', dock_side: 'left', analytics_opt_in: true, onboarding_done: true,
    });
    expect(screen.queryByRole('heading', { name: 'Your first task' })).toBeNull();
    expect(screen.getByTestId('onboarding-finished').textContent).toBe(
      'Done! Tovira stays at the edge of your screen: click the dock or press Ctrl+Alt+Space.',
    );
    expect(bridge.panelSetPinned).toHaveBeenLastCalledWith(false);
  });

  it('skip on the first step stores the system language and zone with analytics off, and the banner names the hotkey in German', async () => {
    const { data } = mount({ locale: 'en', analytics_opt_in: true });
    await settle();
    fireEvent.click(button('Überspringen'));
    expect(data.dispatch).not.toHaveBeenCalled();
    expect(data.updateProfile).toHaveBeenCalledWith({
      locale: 'de', timezone: Intl.DateTimeFormat().resolvedOptions().timeZone, dock_side: 'right', analytics_opt_in: false, onboarding_done: true,
    });
    expect(screen.getByTestId('onboarding-finished').textContent).toBe(
      'Fertig! Tovira bleibt am Bildschirmrand: Klick aufs Dock oder drück Strg+Alt+Leertaste.',
    );
  });

  it('finishing without a title creates nothing; without a panel hotkey the banner says how to reopen', async () => {
    const bridge = spiedBridge();
    bridge.hotkeysGet = vi.fn(async () => []);
    const { data } = mount({}, new TextCatalogue('de'), bridge);
    await settle();
    for (let i = 0; i < 3; i++) fireEvent.click(button('Weiter'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Titel der Task' }), { target: { value: '   ' } });
    fireEvent.click(button('Fertig'));
    expect(data.dispatch).not.toHaveBeenCalled();
    expect(data.updateProfile).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('onboarding-finished').textContent).toBe(
      'Fertig! Tovira bleibt am Bildschirmrand: Klick aufs Dock, um es wieder zu öffnen.',
    );
  });

  it('without a dock side in the profile the host\'s side is the start and is stored', async () => {
    const bridge = spiedBridge();
    bridge.dockModeGet = vi.fn(async () => ({ collapsed: false, autoHide: false, side: 'left' as const, tab: false }));
    const { data } = mount({ dock_side: null }, new TextCatalogue('de'), bridge);
    await settle();
    fireEvent.click(button('Weiter'));
    expect((screen.getByRole('radio', { name: 'Links' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button('Überspringen'));
    expect(data.updateProfile).toHaveBeenCalledWith(expect.objectContaining({ dock_side: 'left' }));
  });

  it('a refused task keeps onboarding open with the typed title', async () => {
    const { data } = mount();
    await settle();
    data.dispatch = vi.fn(() => null);
    for (let i = 0; i < 3; i++) fireEvent.click(button('Weiter'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Titel der Task' }), { target: { value: 'Steuer' } });
    fireEvent.click(button('Anlegen und loslegen'));
    expect(data.updateProfile).not.toHaveBeenCalled();
    expect((screen.getByRole('textbox', { name: 'Titel der Task' }) as HTMLInputElement).value).toBe('Steuer');
  });
});

describe('start values', () => {
  const profile = { locale: 'en', timezone: 'Asia/Tokyo', analytics_opt_in: true, dock_side: 'left' };
  it.each([
    ['first run: UI language, system zone, analytics off', { ...profile, onboarding_done: false }, 'Europe/Vienna',
      { language: 'de', timezone: 'Europe/Vienna', analytics: false, dockSide: 'left' }],
    ['first run without an accepted system zone: the profile zone', { ...profile, onboarding_done: false }, null,
      { language: 'de', timezone: 'Asia/Tokyo', analytics: false, dockSide: 'left' }],
    ['restart: the profile values', { ...profile, onboarding_done: true }, 'Europe/Vienna',
      { language: 'en', timezone: 'Asia/Tokyo', analytics: true, dockSide: 'left' }],
    ['no dock side in the profile: the host side', { ...profile, dock_side: null, onboarding_done: true }, null,
      { language: 'en', timezone: 'Asia/Tokyo', analytics: true, dockSide: 'right' }],
  ] as const)('%s', (_, p, zone, expected) => {
    expect(startChoices(p, 'de', zone, 'right')).toEqual(expected);
  });
});
