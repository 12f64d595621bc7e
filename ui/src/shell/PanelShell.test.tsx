// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { Popover } from '../kit/Popover';
import { TextCatalogue } from '../texts/catalogue';
import { PanelShell, type ViewRenderer } from './PanelShell';
import { useShell } from './ShellContext';
import { fakeAuth, fakeData, fakeServices, fakeTimers, readyState, spiedBridge, withTexts } from './testing';
import type { AuthState } from './services';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(opts: { auth?: AuthState; ready?: ReturnType<typeof readyState>; search?: string; renderView?: ViewRenderer; catalogue?: TextCatalogue } = {}) {
  const bridge = spiedBridge(opts.search);
  const services = fakeServices(fakeAuth(opts.auth), fakeData(opts.ready ?? { status: 'signedOut' }));
  const catalogue = opts.catalogue ?? new TextCatalogue('de');
  const utils = render(
    withTexts(
      <PanelShell bridge={bridge} services={services} timers={fakeTimers} storage={localStorage} {...(opts.renderView ? { renderView: opts.renderView } : {})} />,
      'de',
      catalogue,
    ),
  );
  return { bridge, services, catalogue, ...utils };
}

const title = () => screen.getByTestId('panel-title').textContent;

describe('sign-in gate by session status', () => {
  it.each<[AuthState, string, string]>([
    [{ status: 'loading' }, 'gate-restoring', 'Anmeldung wird geprüft …'],
    [{ status: 'signedIn', email: 'a@b.c' }, 'view-placeholder', 'Diese Ansicht wird gerade gebaut.'],
    [{ status: 'offline' }, 'gate-offline', 'Keine Verbindung. Die App versucht es gleich noch einmal.'],
    [{ status: 'waiting', loginUrl: 'x' }, 'gate-waiting', 'Warte auf die Anmeldung im Browser …'],
    [{ status: 'mfa', error: null }, 'gate-mfa', 'Bestätigen'],
    [{ status: 'signedOut', error: 'rate_limited' }, 'gate-signed-out', 'Zu viele Versuche.'],
    [{ status: 'signedOut', error: 'strange' as never }, 'gate-signed-out', 'Die Anmeldung hat nicht geklappt.'],
  ])('%j shows %s', (auth, testId, text) => {
    mount({ auth });
    expect(screen.getByTestId(testId).textContent).toContain(text);
  });

  it('first start: welcome title, welcome text, reveal once; afterwards "Anmelden"', async () => {
    const { bridge } = mount();
    await act(async () => {});
    expect(title()).toBe('Willkommen bei Tovira');
    expect(screen.getByTestId('gate-signed-out').textContent).toContain('Tovira sitzt ab jetzt am Bildschirmrand');
    expect(bridge.panelReveal).toHaveBeenCalledTimes(1);
    cleanup();
    localStorage.setItem('tk-signed-in-once', '1');
    const again = mount();
    expect(title()).toBe('Anmelden');
    expect(screen.getByTestId('gate-signed-out').textContent).not.toContain('Bildschirmrand');
    expect(again.bridge.panelReveal).not.toHaveBeenCalled();
  });

  it('sign-in button signs in with the UI language; MFA submit clears the field', async () => {
    const { services } = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Im Browser anmelden' }));
    expect(services.auth.signIn).toHaveBeenCalledWith('de');
    act(() => services.auth.store.set({ status: 'mfa', error: null }));
    const field = screen.getByLabelText('Bestätigungscode') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.maxLength).toBe(7);
    fireEvent.change(field, { target: { value: '123456' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Bestätigen' })));
    expect(services.auth.verifyMfa).toHaveBeenCalledWith('123456');
    expect(field.value).toBe('');
  });

  it('signing in stores that someone signed in here; the placeholder shows while data loads', () => {
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: { status: 'loading' } });
    expect(localStorage.getItem('tk-signed-in-once')).toBe('1');
    expect(title()).toBe('Home');
    expect(screen.getByTestId('view-placeholder')).toBeTruthy();
    act(() => services.data.store.set(readyState()));
  });
});

describe('panel:show and navigation', () => {
  function Projects() {
    const shell = useShell();
    return <button onClick={() => shell.navigate({ view: 'projects', projectId: 'p1' })}>go</button>;
  }
  const renderView: ViewRenderer = (view, nav) => (view === 'home' ? <Projects /> : <p data-testid="target">{view}:{nav?.projectId ?? 'fresh'}</p>);

  it('the browser fallback shows home at start, or the view and intent of the address', async () => {
    mount({ auth: { status: 'signedIn', email: null }, ready: readyState() });
    await act(async () => {});
    expect(title()).toBe('Home');
    cleanup();
    mount({ auth: { status: 'signedIn', email: null }, ready: readyState(), search: '?view=tasks&intent=capture' });
    await act(async () => {});
    expect(title()).toBe('Quick Capture');
  });

  it('reopening the same view within 2 s keeps the target; later it starts fresh', async () => {
    const { bridge } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState(), renderView });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'go' }));
    expect(screen.getByTestId('target').textContent).toBe('projects:p1');
    expect(bridge.panelToggle).toHaveBeenCalledWith('projects', 1_000);
    act(() => vi.advanceTimersByTime(1_500));
    act(() => bridge.bus.emit('panel:show', { view: 'projects', requestedAt: Date.now() }));
    expect(screen.getByTestId('target').textContent).toBe('projects:p1');
    act(() => vi.advanceTimersByTime(2_500));
    act(() => bridge.bus.emit('panel:show', { view: 'projects', requestedAt: Date.now() }));
    expect(screen.getByTestId('target').textContent).toBe('projects:fresh');
  });

  it('a show closes settings and records data-open-ms on the first frame', async () => {
    const { bridge, container } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState() });
    act(() => bridge.bus.emit('panel:settings'));
    expect(title()).toBe('Einstellungen');
    act(() => bridge.bus.emit('panel:show', { view: 'calendar', requestedAt: Date.now() - 30 }));
    expect(title()).toBe('Kalender');
    act(() => vi.advanceTimersByTime(16));
    expect(container.querySelector('.tk-panel')!.getAttribute('data-open-ms')).toBe('46');
  });
});

describe('Escape order', () => {
  function WithPopover() {
    const [open, setOpen] = useState(false);
    return (
      <Popover open={open} onOpenChange={setOpen} trigger={<button>menu</button>}>
        <button>inside</button>
      </Popover>
    );
  }

  it('closes the innermost popover first, then hides the panel', async () => {
    const { bridge } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState(), renderView: () => <WithPopover /> });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'menu' }));
    const inside = screen.getByRole('button', { name: 'inside' });
    inside.focus();
    fireEvent.keyDown(inside, { key: 'Escape' });
    expect(screen.queryByRole('button', { name: 'inside' })).toBeNull();
    expect(bridge.panelHide).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(bridge.panelHide).toHaveBeenCalledTimes(1);
  });

  it('with the command bar open Escape never hides the panel', async () => {
    const { bridge } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState() });
    await act(async () => {});
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(bridge.panelHide).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(bridge.panelHide).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    // Closing the bar leaves one body (the bar and the body have separate keys).
    expect(document.querySelectorAll('main.tk-panel-body')).toHaveLength(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(bridge.panelHide).toHaveBeenCalledTimes(1);
  });
});

describe('Ctrl+K where the command bar is not allowed', () => {
  it.each<[string, Parameters<typeof mount>[0], boolean]>([
    ['settings', { auth: { status: 'signedIn', email: null }, ready: readyState() }, true],
    ['the sign-in gate', { auth: { status: 'signedOut', error: null } }, false],
  ])('over %s does nothing: Escape still hides the panel and no bar appears later', async (_, opts, viaSettings) => {
    const { bridge } = mount(opts);
    await act(async () => {});
    if (viaSettings) act(() => bridge.bus.emit('panel:settings'));
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(bridge.panelHide).toHaveBeenCalledTimes(1);
    if (viaSettings) fireEvent.click(screen.getByRole('button', { name: 'Einstellungen' }));
    await act(async () => {});
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('toasts and Ctrl+Z', () => {
  it('Ctrl+Z in tasks undoes the last action and toasts "Rückgängig gemacht" without an undo button', async () => {
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState(), search: '?view=tasks' });
    await act(async () => {});
    (services.data.undoLast as ReturnType<typeof vi.fn>).mockReturnValue({ original: { client_id: 'a' }, undo: { client_id: 'b', undoes: 'a' } });
    act(() => void fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true }));
    const region = screen.getByRole('status');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.textContent).toContain('Rückgängig gemacht');
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
    act(() => vi.advanceTimersByTime(8000));
    expect(region.textContent).toBe('');
  });

  it('a view toast offers undo, which undoes its mutation and removes the toast', async () => {
    function Reporter() {
      const shell = useShell();
      return <button onClick={() => shell.toast({ mutation: { client_id: 'm1' }, message: 'Task angelegt' })}>report</button>;
    }
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState(), renderView: () => <Reporter /> });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'report' }));
    fireEvent.click(screen.getByRole('button', { name: 'Rückgängig' }));
    expect(services.data.undo).toHaveBeenCalledWith({ client_id: 'm1' });
    expect(screen.getByRole('status').textContent).toBe('');
  });
});

describe('unsent and refused changes', () => {
  it.each([
    [[{ action: 'task.update', code: '42501' }], 'Der Server hat eine Änderung abgelehnt. Sie wurde zurückgenommen.'],
    [[{ action: 'task.update', code: '42501' }, { action: 'task.create', code: '22023' }], 'Der Server hat 2 Änderungen abgelehnt. Sie wurden zurückgenommen.'],
  ])('refused changes are told in a toast without undo (%#)', async (refused, text) => {
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState() });
    await act(async () => {});
    act(() => services.data.refuse(refused));
    expect(screen.getByRole('status').textContent).toContain(text);
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
  });

  it('an unreadable local database is announced', () => {
    mount({ auth: { status: 'signedIn', email: null }, ready: readyState({ localDbUnreadable: true }) });
    expect(screen.getByTestId('local-db-banner').textContent).toContain('Die lokale Datenbank ist nicht lesbar.');
  });

  function SignOut() {
    const shell = useShell();
    return <button onClick={() => shell.signOut()}>sign out</button>;
  }

  it('signing out without unsent changes does not ask', async () => {
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState({ pending: 0 }), renderView: () => <SignOut /> });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'sign out' }));
    expect(services.auth.signOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['cancel', 'Abbrechen', 0],
    ['confirm', 'Trotzdem abmelden', 1],
  ])('signing out with unsent changes asks first; %s', async (_what, button, signOuts) => {
    const { services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState({ pending: 2 }), renderView: () => <SignOut /> });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'sign out' }));
    expect(services.auth.signOut).not.toHaveBeenCalled();
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Abmelden?');
    expect(dialog.textContent).toContain('2 Änderungen wurden noch nicht gesendet. Ungesendete Änderungen gehen beim Abmelden verloren.');
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(services.auth.signOut).toHaveBeenCalledTimes(signOuts);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('banners, tray, language and profile', () => {
  it.each([
    [0, 'Offline – du kannst weiterarbeiten, Änderungen werden übertragen, sobald du wieder online bist.'],
    [1, 'Offline – du kannst weiterarbeiten, Änderungen werden übertragen, sobald du wieder online bist. · 1 Änderung wartet'],
    [3, 'Offline – du kannst weiterarbeiten, Änderungen werden übertragen, sobald du wieder online bist. · 3 Änderungen warten'],
  ])('offline banner with %i pending', (pending, text) => {
    mount({ auth: { status: 'signedIn', email: null }, ready: readyState({ online: false, pending }) });
    expect(screen.getByTestId('offline-banner').textContent).toBe(text);
  });

  it('the running-timer bar sits under the banners, above the body, only while a timer runs', () => {
    const running = { id: 'e1', user_id: 'u1', task_id: 't1', started_at: new Date(Date.now() - 65_000).toISOString(), ended_at: null, deleted_at: null };
    const { container, services } = mount({
      auth: { status: 'signedIn', email: null },
      ready: readyState({ online: false, timeEntries: [running], tasks: [{ id: 't1', title: 'Angebot', deleted_at: null }] }),
    });
    const order = [...container.querySelectorAll('[data-testid=offline-banner], [data-testid=timer-bar], main')].map((el) => el.getAttribute('data-testid') ?? el.tagName);
    expect(order).toEqual(['offline-banner', 'timer-bar', 'MAIN']);
    expect(screen.getByTestId('timer-bar').textContent).toContain('Läuft: „Angebot“0:01:05');
    act(() => services.data.store.set(readyState({ timeEntries: [{ ...running, ended_at: new Date().toISOString() }] })));
    expect(screen.queryByTestId('timer-bar')).toBeNull();
  });

  it('tray "tomorrow" pauses the shell until 08:00', () => {
    vi.setSystemTime(new Date(2026, 2, 10, 3, 0));
    const { bridge } = mount();
    act(() => bridge.bus.emit('tray:pause', 'tomorrow'));
    expect(bridge.shellPause).toHaveBeenCalledWith(new Date(2026, 2, 10, 8, 0).getTime());
  });

  it('a language change re-renders the texts and tells the tray and the dock', async () => {
    const { bridge, catalogue } = mount();
    const heard: unknown[] = [];
    bridge.bus.listen('app:locale', (l) => heard.push(l));
    act(() => catalogue.setLanguage('en'));
    expect(title()).toBe('Welcome to Tovira');
    expect(document.documentElement.lang).toBe('en');
    expect(bridge.traySetLocale).toHaveBeenLastCalledWith('en');
    expect(heard).toEqual(['en']);
    // Stored too, for a dock page that listens only later and the next start.
    expect(localStorage.getItem('task.language')).toBe('en');
  });

  it('applies the profile to the machine, leaving auto-hide alone when the key is missing', async () => {
    const { bridge, catalogue } = mount({
      auth: { status: 'signedIn', email: null },
      ready: readyState({}, { locale: 'en', dock_side: 'left', settings: { theme: 'light', hideFromCapture: false } }),
    });
    await act(async () => {});
    expect(catalogue.language).toBe('en');
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(localStorage.getItem('task.theme')).toBe('light');
    expect(bridge.dockSetSide).toHaveBeenCalledWith('left');
    expect(bridge.dockSetAutoHide).not.toHaveBeenCalled();
    expect(bridge.privacySetHideFromCapture).toHaveBeenCalledWith(false);
    expect(bridge.privacySetHideInFullscreen).not.toHaveBeenCalled();
  });

  it('pins the panel until signed in, ready and onboarded', async () => {
    const { bridge, services } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState({}, { onboarding_done: false }) });
    expect(bridge.panelSetPinned).toHaveBeenLastCalledWith(true);
    expect(title()).toBe('Willkommen');
    act(() => services.data.store.set(readyState()));
    expect(bridge.panelSetPinned).toHaveBeenLastCalledWith(false);
  });

  it.each([
    ['qelt-widget://invite?token=xyz', 'Diese Einladung gilt nicht (mehr).'],
    [`qelt-widget://invite?token=${'a'.repeat(64)}`, 'Das hat nicht geklappt. Bitte erneut versuchen.'],
  ])('invitation %s shows an alert banner', async (url, text) => {
    const { bridge } = mount({ auth: { status: 'signedIn', email: null }, ready: readyState() });
    await act(async () => bridge.bus.emit('invite:open', url));
    expect(screen.getByTestId('invite-banner').textContent).toBe(text);
  });

  it('an accepted invitation shows the joined project and opens it; a reported code picks its text', async () => {
    const token = 'ab'.repeat(32);
    const ready = readyState({ projects: [{ id: 'p1', name: 'Website' }] });
    const { bridge, services } = mount({ auth: { status: 'signedIn', email: null }, ready, renderView: (v, nav) => <p data-testid="body">{v}:{nav?.projectId}</p> });
    services.data.acceptInvite = vi.fn(async () => ({ ok: true as const, projectId: 'p1', clientId: null }));
    await act(async () => bridge.bus.emit('invite:open', `qelt-widget://invite/?token=${token}`));
    expect(services.data.acceptInvite).toHaveBeenCalledWith({ token });
    expect(screen.getByTestId('invite-banner').textContent).toBe('Du bist jetzt in „Website“.');
    expect(screen.getByTestId('body').textContent).toBe('projects:p1');
    services.data.acceptInvite = vi.fn(async () => ({ ok: false as const, code: 'expired' }));
    await act(async () => bridge.bus.emit('invite:open', `qelt-widget://invite?token=${token}`));
    expect(screen.getByTestId('invite-banner').textContent).toBe('Diese Einladung ist abgelaufen. Bitte um eine neue.');
  });

  it('the project opened for an invitation stays open when the host shows the panel before React renders', async () => {
    const ready = readyState({ projects: [{ id: 'p1', name: 'Website' }] });
    const { bridge, services } = mount({ auth: { status: 'signedIn', email: null }, ready, renderView: (v, nav) => <p data-testid="body">{v}:{nav?.projectId}</p> });
    services.data.acceptInvite = vi.fn(async () => ({ ok: true as const, projectId: 'p1', clientId: null }));
    // The host answers the view change with its "panel:show" at once, in the
    // same task as the navigation, as a quick host can.
    vi.mocked(bridge.panelToggle).mockImplementation(async (view, requestedAt) => {
      bridge.bus.emit('panel:show', { view, requestedAt, intent: null, source: null });
      return { visible: true, view, focusMode: false };
    });
    await act(async () => bridge.bus.emit('invite:open', `qelt-widget://invite?token=${'ef'.repeat(32)}`));
    expect(bridge.panelToggle).toHaveBeenCalledWith('projects', expect.any(Number));
    expect(screen.getByTestId('body').textContent).toBe('projects:p1');
  });

  it('an invitation opened before sign-in is accepted once, after the data is ready', async () => {
    const token = 'cd'.repeat(32);
    const { bridge, services } = mount({ auth: { status: 'signedOut', error: null } });
    services.data.acceptInvite = vi.fn(async () => ({ ok: true as const, projectId: null, clientId: 'c1' }));
    await act(async () => bridge.bus.emit('invite:open', `qelt-widget://invite?token=${token}`));
    expect(services.data.acceptInvite).not.toHaveBeenCalled();
    await act(async () => services.data.store.set({ status: 'loading' }));
    expect(services.data.acceptInvite).not.toHaveBeenCalled();
    await act(async () => services.data.store.set(readyState({ clients: [{ id: 'c1', name: 'Kunde A' }] })));
    expect(services.data.acceptInvite).toHaveBeenCalledTimes(1);
    expect(services.data.acceptInvite).toHaveBeenCalledWith({ token });
    expect(screen.getByTestId('invite-banner').textContent).toBe('Du bist jetzt in „Kunde A“.');
    await act(async () => services.data.store.set({ status: 'loading' }));
    await act(async () => services.data.store.set(readyState({ clients: [{ id: 'c1', name: 'Kunde A' }] })));
    expect(services.data.acceptInvite).toHaveBeenCalledTimes(1);
  });

  it.each<[AuthState, Record<string, unknown> | null, boolean | null]>([
    [{ status: 'signedOut', error: null }, null, false],
    [{ status: 'loading' }, null, null],
    [{ status: 'signedIn', email: null }, { analytics_opt_in: true }, true],
    [{ status: 'signedIn', email: null }, { analytics_opt_in: false }, false],
  ])('consent for %j with profile %j: %j', (auth, profile, expected) => {
    const { bridge } = mount({ auth, ...(profile ? { ready: readyState({}, profile) } : {}) });
    if (expected === null) expect(bridge.diagnosticsSetConsent).not.toHaveBeenCalled();
    else expect(bridge.diagnosticsSetConsent).toHaveBeenLastCalledWith(expected);
  });
});
