// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanelShell } from '../../shell/PanelShell';
import type { AuthState, ViewState } from '../../shell/services';
import { fakeAuth, fakeData, fakeServices, fakeTimers, readyState, spiedBridge, withTexts } from '../../shell/testing';
import { TextCatalogue } from '../../texts/catalogue';
import type { AccountDataOps } from './accountData';
import { OfflineGroup } from './Section';
import { legalUrl, settingBool } from './settingsValues';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.documentElement.dataset.theme = 'dark';
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Ready = Extract<ViewState, { status: 'ready' }>;

/** The real shell with settings open; profile writes land in the state as
 *  the controller's would. */
async function openSettings(
  opts: {
    profile?: Record<string, unknown>;
    auth?: AuthState;
    patch?: Record<string, unknown>;
    bridge?: ReturnType<typeof spiedBridge>;
    ready?: ViewState;
    accountData?: AccountDataOps;
  } = {},
) {
  const bridge = opts.bridge ?? spiedBridge();
  const data = fakeData(opts.ready ?? readyState(opts.patch ?? {}, { timezone: 'Europe/Vienna', ...opts.profile }));
  data.updateProfile = vi.fn((patch: Record<string, unknown>) => {
    const s = data.store.state as Ready;
    data.store.set({ ...s, profile: { ...s.profile, ...patch } } as ViewState);
    return { id: 'm' } as never;
  });
  const services = fakeServices(fakeAuth(opts.auth ?? { status: 'signedIn', email: 'lena@example.org' }), data);
  if (opts.accountData) services.accountData = opts.accountData;
  const catalogue = new TextCatalogue('de');
  render(withTexts(<PanelShell bridge={bridge} services={services} timers={fakeTimers} storage={localStorage} />, 'de', catalogue));
  await act(async () => bridge.bus.emit('panel:settings'));
  await act(async () => {});
  const profile = () => (data.store.state as Ready).profile;
  return { bridge, data, services, catalogue, profile };
}

const section = (testId: string) => within(screen.getByTestId(testId));
const sw = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;
const checked = (name: string) => sw(name).getAttribute('aria-checked') === 'true';

describe('settings sections', () => {
  it('shows the sections in their order', async () => {
    await openSettings();
    const titles = [...document.querySelectorAll('.tk-settings h3')].map((h) => h.textContent);
    expect(titles).toEqual([
      'Konto', 'Darstellung', 'Dock', 'Start', 'Tastenkürzel', 'Datenschutz', 'Sprache und Zeitzone', 'Benachrichtigungen', 'Abhaken',
    ]);
  });

  it.each<[AuthState, string]>([
    [{ status: 'signedIn', email: 'lena@example.org' }, 'Angemeldet als lena@example.org'],
    [{ status: 'signedIn', email: null }, 'Angemeldet'],
  ])('account %j reads %s; sign-out asks first with unsent changes; quit quits', async (auth, text) => {
    const { bridge, services } = await openSettings({ auth, patch: { pending: 2 } });
    const account = section('settings-account');
    expect(account.getByText(text)).toBeTruthy();
    fireEvent.click(account.getByRole('button', { name: 'Abmelden' }));
    expect(services.auth.signOut).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog').textContent).toContain('2 Änderungen wurden noch nicht gesendet.');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Abbrechen' }));
    fireEvent.click(account.getByRole('button', { name: 'App beenden' }));
    expect(bridge.shellQuit).toHaveBeenCalled();
    // Confirmed, the sign-out leaves settings for the sign-in gate.
    fireEvent.click(account.getByRole('button', { name: 'Abmelden' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Trotzdem abmelden' }));
    expect(services.auth.signOut).toHaveBeenCalled();
    expect(screen.queryByTestId('settings')).toBeNull();
  });

  it('signing out without unsent changes leaves settings at once', async () => {
    const { services } = await openSettings();
    fireEvent.click(section('settings-account').getByRole('button', { name: 'Abmelden' }));
    expect(services.auth.signOut).toHaveBeenCalled();
    expect(screen.queryByTestId('settings')).toBeNull();
  });

  it('signed out: only the machine sections and the language, which still switches every text', async () => {
    const { catalogue } = await openSettings({ auth: { status: 'signedOut', error: null }, ready: { status: 'signedOut' } });
    const titles = [...document.querySelectorAll('.tk-settings h3')].map((h) => h.textContent);
    expect(titles).toEqual(['Darstellung', 'Dock', 'Start', 'Tastenkürzel', 'Datenschutz', 'Sprache und Zeitzone']);
    expect(screen.queryByRole('combobox', { name: 'Zeitzone' })).toBeNull();
    expect(screen.queryByRole('switch', { name: 'Anonyme Nutzungsstatistik und Fehlerberichte senden' })).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: 'Englisch' }));
    expect(catalogue.language).toBe('en');
    expect(screen.getByTestId('panel-title').textContent).toBe('Settings');
  });

  it('"Einführung erneut ansehen" closes settings and starts onboarding from the profile', async () => {
    await openSettings({ profile: { locale: 'de', timezone: 'Asia/Tokyo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Einführung erneut ansehen' }));
    expect(screen.queryByTestId('settings')).toBeNull();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Sprache und Zeitzone');
    expect(screen.getByRole('combobox', { name: 'Zeitzone' }).textContent).toBe('Asia/Tokyo');
  });

  it('appearance shows the profile theme over the applied one; switching applies, stores, tells the dock and writes the profile', async () => {
    const { bridge, profile } = await openSettings({ profile: { settings: { theme: 'light', popSound: false } } });
    expect(checked('Heller Modus')).toBe(true);
    fireEvent.click(sw('Heller Modus'));
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(localStorage.getItem('task.theme')).toBe('dark');
    expect(bridge.emit).toHaveBeenCalledWith('app:theme', 'dark');
    // The other keys of the map stay.
    expect(profile().settings).toEqual({ theme: 'dark', popSound: false });
    expect(checked('Heller Modus')).toBe(false);
  });

  it('without a profile theme the applied one is shown', async () => {
    document.documentElement.dataset.theme = 'light';
    await openSettings();
    expect(checked('Heller Modus')).toBe(true);
  });

  it('dock side and auto-hide go to the host and, once taken, to the profile; the section follows dock:mode', async () => {
    const { bridge, profile } = await openSettings();
    const dock = section('settings-dock');
    await act(async () => fireEvent.click(dock.getByRole('radio', { name: 'Links' })));
    expect(bridge.dockSetSide).toHaveBeenCalledWith('left');
    expect(profile().dock_side).toBe('left');
    await act(async () => fireEvent.click(sw('Automatisch ausblenden')));
    expect(bridge.dockSetAutoHide).toHaveBeenCalledWith(true);
    expect(profile().settings).toEqual({ autoHide: true });
    await act(async () => bridge.bus.emit('dock:mode', { collapsed: false, autoHide: false, side: 'right', tab: false }));
    expect((dock.getByRole('radio', { name: 'Rechts' }) as HTMLInputElement).checked).toBe(true);
    expect(checked('Automatisch ausblenden')).toBe(false);
  });

  it('a failed host change shows the state read back from the host and writes nothing to the profile', async () => {
    const bridge = spiedBridge();
    bridge.dockSetSide = vi.fn(() => Promise.reject('kaputt'));
    bridge.autostartSet = vi.fn(() => Promise.reject('kaputt'));
    bridge.privacySetHideInFullscreen = vi.fn(() => Promise.reject('kaputt'));
    const { profile } = await openSettings({ bridge });
    await act(async () => fireEvent.click(section('settings-dock').getByRole('radio', { name: 'Links' })));
    expect((section('settings-dock').getByRole('radio', { name: 'Rechts' }) as HTMLInputElement).checked).toBe(true);
    expect(profile().dock_side).toBe('right');
    await act(async () => fireEvent.click(sw('Mit Windows starten')));
    expect(checked('Mit Windows starten')).toBe(true);
    await act(async () => fireEvent.click(sw('Bei Vollbild und Präsentationen ausblenden')));
    expect(checked('Bei Vollbild und Präsentationen ausblenden')).toBe(true);
    expect(profile().settings).toEqual({});
  });

  it('startup shows and sets the host value', async () => {
    const { bridge } = await openSettings();
    expect(screen.getByText('Gilt nur auf diesem Gerät.', { selector: '[data-testid="settings-startup"] p' })).toBeTruthy();
    await act(async () => fireEvent.click(sw('Mit Windows starten')));
    expect(bridge.autostartSet).toHaveBeenCalledWith(false);
    expect(checked('Mit Windows starten')).toBe(false);
  });

  it('privacy: switches reach host and profile; the not-applied warning; analytics is the profile consent; legal pages in the UI language', async () => {
    const bridge = spiedBridge();
    bridge.privacyGet = vi.fn(async () => ({ hideFromCapture: true, applied: false, hideInFullscreen: false }));
    bridge.privacySetHideFromCapture = vi.fn(async (enabled: boolean) => ({ hideFromCapture: enabled, applied: false, hideInFullscreen: false }));
    const { profile } = await openSettings({ bridge });
    expect(screen.getByTestId('capture-not-applied').textContent).toBe(
      'Diese Windows-Version unterstützt das Ausblenden nicht (ab Windows 10, Version 2004).',
    );
    await act(async () => fireEvent.click(sw('In Bildschirmfreigaben ausblenden')));
    expect(screen.queryByTestId('capture-not-applied')).toBeNull();
    expect(profile().settings).toEqual({ hideFromCapture: false });
    fireEvent.click(sw('Anonyme Nutzungsstatistik und Fehlerberichte senden'));
    expect(profile().analytics_opt_in).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Nutzungsbedingungen' }));
    expect(bridge.openUrl).toHaveBeenCalledWith(expect.stringMatching(/\/nutzungsbedingungen$/));
  });

  it('language switches every text at once and writes the profile; the zone list holds the profile zone; choosing writes it', async () => {
    const { catalogue, profile, bridge } = await openSettings({ profile: { timezone: 'Mars/Olympus_Mons' } });
    const zone = screen.getByRole('combobox', { name: 'Zeitzone' });
    expect(zone.textContent).toBe('Mars/Olympus Mons');
    fireEvent.click(zone);
    fireEvent.click(screen.getByRole('option', { name: 'Europe/Vienna' }));
    expect(profile().timezone).toBe('Europe/Vienna');
    fireEvent.click(screen.getByRole('radio', { name: 'Englisch' }));
    expect(catalogue.language).toBe('en');
    expect(profile().locale).toBe('en');
    await act(async () => {});
    expect(bridge.emit).toHaveBeenCalledWith('app:locale', 'en');
    expect(screen.getByRole('heading', { name: 'Language and time zone' })).toBeTruthy();
  });

  it('notifications, digest and pop sound default on, a wrongly typed value counts as absent, and switching writes the key', async () => {
    const { profile } = await openSettings({ profile: { settings: { popSound: 'laut', digestEmail: false } } });
    expect(checked('Windows-Benachrichtigungen')).toBe(true);
    expect(checked('Tägliche Sammel-Mail')).toBe(false);
    expect(checked('Ton beim Abhaken')).toBe(true);
    fireEvent.click(sw('Ton beim Abhaken'));
    expect(profile().settings).toEqual({ popSound: false, digestEmail: false });
  });
});

describe('hotkey recorder', () => {
  const recorder = (action: string) => screen.getByRole('button', { name: `Neue Tastenkombination für ${action}` });

  it('records Ctrl+Shift+K from the physical keys, ignores a lone modifier and shows the result in display form', async () => {
    const { bridge } = await openSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Tastenkürzel für Quick Capture ändern' }));
    expect(document.activeElement).toBe(recorder('Quick Capture'));
    expect(recorder('Quick Capture').textContent).toBe('Tasten drücken … (Esc bricht ab)');
    fireEvent.keyDown(recorder('Quick Capture'), { key: 'Alt', code: 'AltLeft', altKey: true });
    expect(bridge.hotkeysSet).not.toHaveBeenCalled();
    await act(async () => fireEvent.keyDown(recorder('Quick Capture'), { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }));
    expect(bridge.hotkeysSet).toHaveBeenCalledWith('capture', 'Ctrl+Shift+K');
    const row = document.querySelector('[data-action="capture"]')!;
    expect(row.querySelector('kbd')!.textContent).toBe('Strg+Umschalt+K');
  });

  it('Escape ends recording without a change and without hiding the panel; leaving the button ends it too', async () => {
    const { bridge } = await openSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Tastenkürzel für Panel ein/aus ändern' }));
    fireEvent.keyDown(recorder('Panel ein/aus'), { key: 'Escape', code: 'Escape' });
    expect(screen.queryByRole('button', { name: 'Neue Tastenkombination für Panel ein/aus' })).toBeNull();
    expect(bridge.panelHide).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Tastenkürzel für Panel ein/aus ändern' }));
    fireEvent.blur(recorder('Panel ein/aus'));
    expect(screen.queryByRole('button', { name: 'Neue Tastenkombination für Panel ein/aus' })).toBeNull();
    expect(bridge.hotkeysSet).not.toHaveBeenCalled();
  });

  it('a problem shows its text and the free suggestions, which set the hotkey', async () => {
    const bridge = spiedBridge();
    bridge.hotkeysGet = vi.fn(async () => [
      { action: 'panel' as const, accelerator: 'Alt+Space', problem: 'reserved', suggestions: ['Ctrl+Alt+Space', 'Super+Home'] },
    ]);
    bridge.hotkeysSet = vi.fn(async (action, accelerator) => [{ action, accelerator, problem: null, suggestions: [] }]);
    await openSettings({ bridge });
    expect(screen.getByRole('alert').textContent).toContain('Alt+Leertaste ist von Windows belegt (Fenstermenü, PowerToys).');
    expect(screen.getByText('Frei wäre:')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Win+Pos1' })));
    expect(bridge.hotkeysSet).toHaveBeenCalledWith('panel', 'Super+Home');
    expect(screen.queryByText('Frei wäre:')).toBeNull();
  });
});

describe('values', () => {
  it.each([
    [{ popSound: true }, true],
    [{ popSound: false }, false],
    [{ popSound: 'false' }, true],
    [{ popSound: 0 }, true],
    [{}, true],
  ])('setting %j reads %s', (settings, expected) => expect(settingBool(settings, 'popSound', true)).toBe(expected));

  it.each([
    ['policy', 'de', 'https://tovira.app/datenschutz'],
    ['terms', 'de', 'https://tovira.app/nutzungsbedingungen'],
    ['policy', 'en', 'https://tovira.app/en/privacy'],
    ['terms', 'en', 'https://tovira.app/en/terms'],
  ] as const)('%s in %s: %s', (page, lang, url) => expect(legalUrl('https://tovira.app/', page, lang)).toBe(url));

  it.each([true, false])('data and account comes last, inside the offline group (online %s); the export goes through the bridge', async (online) => {
    const accountData: AccountDataOps = {
      exportFile: vi.fn(async () => ({ fileName: 'tovira-export-2027-01-01.json', text: '{}\n' })),
      pendingDeletion: vi.fn(async () => null),
      requestDeletion: vi.fn(),
      cancelDeletion: vi.fn(),
    };
    const { bridge } = await openSettings({ accountData, patch: { online } });
    const titles = [...document.querySelectorAll('.tk-settings h3')].map((h) => h.textContent);
    expect(titles.at(-1)).toBe('Daten und Konto');
    const button = section('settings-data').getByRole('button', { name: 'Daten exportieren' }) as HTMLButtonElement;
    expect(button.matches(':disabled')).toBe(!online);
    expect(screen.queryByText('Braucht eine Verbindung – offline nicht verfügbar.') === null).toBe(online);
    if (!online) return;
    await act(async () => fireEvent.click(button));
    expect(bridge.exportSave).toHaveBeenCalledWith('tovira-export-2027-01-01.json', '{}\n');
    expect(screen.getByText('Gespeichert: tovira-export-2027-01-01.json')).toBeTruthy();
  });

  it('the offline group is disabled with its note', () => {
    render(withTexts(<OfflineGroup online={false}><button>Daten exportieren</button></OfflineGroup>));
    expect(screen.getByText('Braucht eine Verbindung – offline nicht verfügbar.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Daten exportieren' }) as HTMLButtonElement).matches(':disabled')).toBe(true);
  });
});
