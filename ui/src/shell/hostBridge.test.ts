import { describe, expect, it, vi } from 'vitest';
import { createBrowserBridge, createHostBridgeForHost, deepLinkEvent } from './hostBridge';

describe('deep link routing', () => {
  it.each([
    ['qelt-widget://auth/callback', 'auth:callback'],
    ['qelt-widget://auth/callback?code=abc', 'auth:callback'],
    ['qelt-widget://auth/callback/', 'auth:callback'],
    ['qelt-widget://auth/callbackx', null],
    ['qelt-widget://invite/abc', 'invite:open'],
    ['qelt-widget://invite?t=abc', 'invite:open'],
    ['qelt-widget://invite', null],
    ['qelt-widget://invitex', null],
    ['https://example.org/invite?t=1', null],
  ])('%s -> %s', (url, event) => expect(deepLinkEvent(url)).toBe(event));
});

describe('host implementation', () => {
  it('invokes the named commands with camel-case arguments', async () => {
    const invoke = vi.fn(async () => null);
    const b = createHostBridgeForHost(invoke, vi.fn(), vi.fn());
    await b.panelToggle('tasks', 5);
    await b.dockDragTo(-24);
    await b.shellPause(99);
    await b.traySetLocale('en');
    await b.openUrl('https://x');
    expect(invoke.mock.calls).toEqual([
      ['panel_toggle', { view: 'tasks', requestedAt: 5 }],
      ['dock_drag_to', { delta: -24 }],
      ['shell_pause', { untilMs: 99 }],
      ['tray_set_locale', { locale: 'en' }],
      ['open_url', { url: 'https://x' }],
    ]);
  });

  it('speech: the commands with their session, and the capability false unless the host answers true', async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === 'speech_available' ? true : null));
    const b = createHostBridgeForHost(invoke, vi.fn(), vi.fn());
    expect(await b.speechSupported()).toBe(true);
    await b.speechStart(3, 'de');
    await b.speechStop(3);
    await b.speechCancel(3);
    expect(invoke.mock.calls.slice(1)).toEqual([
      ['speech_start', { session: 3, language: 'de' }],
      ['speech_stop', { session: 3 }],
      ['speech_cancel', { session: 3 }],
    ]);
    for (const answer of [() => Promise.reject('not found'), () => Promise.resolve(1), () => Promise.resolve(null)]) {
      expect(await createHostBridgeForHost(answer, vi.fn(), vi.fn()).speechSupported()).toBe(false);
    }
    expect(await createBrowserBridge().speechSupported()).toBe(false);
  });
});

describe('export_save', () => {
  it('in the host saves through the command and answers its path; in a browser downloads under the same name', async () => {
    const invoke = vi.fn(async () => '/home/lena/Downloads/tovira-export-2027-01-01.json');
    const host = createHostBridgeForHost(invoke, vi.fn(), vi.fn());
    expect(await host.exportSave('tovira-export-2027-01-01.json', '{}\n')).toBe('/home/lena/Downloads/tovira-export-2027-01-01.json');
    expect(invoke.mock.calls).toEqual([['export_save', { fileName: 'tovira-export-2027-01-01.json', contents: '{}\n' }]]);
    const download = vi.fn();
    const browser = createBrowserBridge({ search: '', defer: (f) => f(), download });
    expect(await browser.exportSave('tovira-export-2027-01-01.json', '{}\n')).toBe('tovira-export-2027-01-01.json');
    expect(download).toHaveBeenCalledWith('tovira-export-2027-01-01.json', '{}\n');
  });
});

describe('browser fallbacks', () => {
  it('serve the fixed defaults', async () => {
    const b = createBrowserBridge({ search: '', defer: (f) => f() });
    expect(await b.dockModeGet()).toEqual({ collapsed: false, autoHide: false, side: 'right', tab: false });
    expect(await b.panelToggle('tasks', 1)).toEqual({ visible: true, view: 'tasks', focusMode: false });
    expect((await b.hotkeysGet()).map((h) => [h.action, h.accelerator, h.problem])).toEqual([
      ['panel', 'Ctrl+Alt+Space', null], ['capture', 'Ctrl+Alt+N', null], ['command', 'Ctrl+Alt+K', null],
    ]);
    expect(await b.privacyGet()).toEqual({ hideFromCapture: true, applied: true, hideInFullscreen: true });
    expect(await b.autostartGet()).toBe(true);
    expect(await b.diagnosticsConsent()).toBe(false);
    expect(await b.updaterStatus()).toEqual({ enabled: false, currentVersion: '0.0.0' });
  });

  it.each([
    ['', { view: 'home', intent: null }],
    ['?view=tasks&intent=capture', { view: 'tasks', intent: 'capture' }],
    ['?view=notes&intent=bogus', { view: 'notes', intent: null }],
  ])('start-up show for %j, sent once', async (search, expected) => {
    const b = createBrowserBridge({ search, defer: (f) => f(), now: () => 7 });
    const shows: unknown[] = [];
    await b.listen('panel:show', (p) => shows.push(p));
    b.panelReady();
    b.panelReady();
    expect(shows).toEqual([{ ...expected, requestedAt: 7, source: null }]);
  });
});
