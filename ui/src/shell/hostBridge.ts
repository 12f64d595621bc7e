/** `HostBridge`: the one table of host operations the UI uses. Inside the
 * host each operation invokes the named host command or listens to the named
 * host event; in a plain browser (development) the same table is served by
 * local fallbacks with fixed defaults, and host events travel on a page-local
 * bus so the shell behaves the same way.
 *
 * Every operation returns a promise; failures reject with the host's error
 * text. Event subscriptions resolve to their cancel function. */
import { hostEmit, hostInvoke, hostListen, isInHost } from './hostTransport';

export type DockSide = 'left' | 'right';
export interface DockMode { collapsed: boolean; autoHide: boolean; side: DockSide; tab: boolean }
export interface PanelStatus { visible: boolean; view: string | null; focusMode: boolean }
export type ShowIntent = 'capture' | 'command';
export type ShowSource = 'click' | 'hotkey' | 'tray' | 'other';
export interface PanelShow { view: string; requestedAt: number; intent?: ShowIntent | null; source?: ShowSource | null }
export type HotkeyAction = 'panel' | 'capture' | 'command';
export interface HotkeyStatus { action: HotkeyAction; accelerator: string; problem: string | null; suggestions: string[] }
export interface PrivacyStatus { hideFromCapture: boolean; applied: boolean; hideInFullscreen: boolean }
export interface UpdaterStatus { enabled: boolean; currentVersion: string }

export type Unlisten = () => void;
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface HostBridge {
  readonly inHost: boolean;
  /** Raw command access for adapters that take an invoke function (local database, token vault). */
  invoke: Invoke;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;

  dockModeGet(): Promise<DockMode>;
  dockSetCollapsed(collapsed: boolean): Promise<DockMode>;
  dockSetAutoHide(enabled: boolean): Promise<DockMode>;
  dockSetSide(side: DockSide): Promise<DockMode>;
  dockPeek(peek: boolean): Promise<DockMode>;
  dockDragStart(): Promise<void>;
  dockDragTo(delta: number): Promise<void>;
  dockDragEnd(): Promise<void>;

  panelToggle(view: string, requestedAt: number): Promise<PanelStatus>;
  panelHide(): Promise<void>;
  panelReveal(): Promise<void>;
  panelSetPinned(pinned: boolean): Promise<void>;
  panelSetFocusMode(enabled: boolean): Promise<PanelStatus>;

  hotkeysGet(): Promise<HotkeyStatus[]>;
  hotkeysSet(action: HotkeyAction, accelerator: string): Promise<HotkeyStatus[]>;
  privacyGet(): Promise<PrivacyStatus>;
  privacySetHideFromCapture(enabled: boolean): Promise<PrivacyStatus>;
  privacySetHideInFullscreen(enabled: boolean): Promise<PrivacyStatus>;
  autostartGet(): Promise<boolean>;
  autostartSet(enabled: boolean): Promise<boolean>;

  shellPause(untilMs: number): Promise<void>;
  shellPauseGet(): Promise<number | null>;
  shellResume(): Promise<void>;
  shellQuit(): Promise<void>;
  traySetLocale(locale: 'de' | 'en'): Promise<void>;
  openUrl(url: string): Promise<void>;
  exportSave(fileName: string, contents: string): Promise<unknown>;

  diagnosticsConsent(): Promise<boolean>;
  diagnosticsSetConsent(enabled: boolean): Promise<void>;
  diagnosticsTestPanic(): Promise<void>;
  updaterStatus(): Promise<UpdaterStatus>;
  updaterCheck(channel: string): Promise<{ version: string } | null>;
  updaterInstall(channel: string): Promise<void>;

  /** Whether the host can recognise speech (`speech_available`); false
   * outside the host and for a host without the command. */
  speechSupported(): Promise<boolean>;
  speechStart(session: number, language: string): Promise<void>;
  speechStop(session: number): Promise<void>;
  speechCancel(session: number): Promise<void>;

  /** Called by the panel once its listeners are in place. Outside the host
   * this sends the one start-up "panel:show". */
  panelReady(): void;
}

/** The host implementation: each operation is its host command. */
export function createHostBridgeForHost(invoke: Invoke = hostInvoke, listen = hostListen, emit = hostEmit): HostBridge {
  const call = <T>(cmd: string, args: Record<string, unknown> = {}) => invoke(cmd, args) as Promise<T>;
  const nothing = (cmd: string, args: Record<string, unknown> = {}) => invoke(cmd, args).then(() => undefined);
  return {
    inHost: true,
    invoke,
    listen,
    emit,
    dockModeGet: () => call('dock_mode_get'),
    dockSetCollapsed: (collapsed) => call('dock_set_collapsed', { collapsed }),
    dockSetAutoHide: (enabled) => call('dock_set_auto_hide', { enabled }),
    dockSetSide: (side) => call('dock_set_side', { side }),
    dockPeek: (peek) => call('dock_peek', { peek }),
    dockDragStart: () => nothing('dock_drag_start'),
    dockDragTo: (delta) => nothing('dock_drag_to', { delta }),
    dockDragEnd: () => nothing('dock_drag_end'),
    panelToggle: (view, requestedAt) => call('panel_toggle', { view, requestedAt }),
    panelHide: () => nothing('panel_hide'),
    panelReveal: () => nothing('panel_reveal'),
    panelSetPinned: (pinned) => nothing('panel_set_pinned', { pinned }),
    panelSetFocusMode: (enabled) => call('panel_set_focus_mode', { enabled }),
    hotkeysGet: () => call('hotkeys_get'),
    hotkeysSet: (action, accelerator) => call('hotkeys_set', { action, accelerator }),
    privacyGet: () => call('privacy_get'),
    privacySetHideFromCapture: (enabled) => call('privacy_set_hide_from_capture', { enabled }),
    privacySetHideInFullscreen: (enabled) => call('privacy_set_hide_in_fullscreen', { enabled }),
    autostartGet: () => call('autostart_get'),
    autostartSet: (enabled) => call('autostart_set', { enabled }),
    shellPause: (untilMs) => nothing('shell_pause', { untilMs }),
    shellPauseGet: () => call('shell_pause_get'),
    shellResume: () => nothing('shell_resume'),
    shellQuit: () => nothing('shell_quit'),
    traySetLocale: (locale) => nothing('tray_set_locale', { locale }),
    openUrl: (url) => nothing('open_url', { url }),
    exportSave: (fileName, contents) => call('export_save', { fileName, contents }),
    diagnosticsConsent: () => call('diagnostics_consent'),
    diagnosticsSetConsent: (enabled) => nothing('diagnostics_set_consent', { enabled }),
    diagnosticsTestPanic: () => nothing('diagnostics_test_panic'),
    updaterStatus: () => call('updater_status'),
    updaterCheck: (channel) => call('updater_check', { channel }),
    updaterInstall: (channel) => nothing('updater_install', { channel }),
    speechSupported: () => invoke('speech_available', {}).then((v) => v === true, () => false),
    speechStart: (session, language) => nothing('speech_start', { session, language }),
    speechStop: (session) => nothing('speech_stop', { session }),
    speechCancel: (session) => nothing('speech_cancel', { session }),
    panelReady: () => {},
  };
}

/** A page-local event bus standing in for the host's broadcast. */
export class LocalEventBus {
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  listen(event: string, handler: (payload: unknown) => void): Unlisten {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }
  emit(event: string, payload?: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload ?? null);
  }
}

export interface BrowserFallbackOptions {
  /** The page address's query: `view` and `intent` choose the start-up show. */
  search?: string;
  now?: () => number;
  openWindow?: (url: string) => void;
  download?: (fileName: string, contents: string) => void;
  defer?: (fn: () => void) => void;
}

const DEFAULT_HOTKEYS: HotkeyStatus[] = [
  { action: 'panel', accelerator: 'Ctrl+Alt+Space', problem: null, suggestions: [] },
  { action: 'capture', accelerator: 'Ctrl+Alt+N', problem: null, suggestions: [] },
  { action: 'command', accelerator: 'Ctrl+Alt+K', problem: null, suggestions: [] },
];

/** The browser fallback table (development without a host). */
export function createBrowserBridge(options: BrowserFallbackOptions = {}): HostBridge & { bus: LocalEventBus } {
  const bus = new LocalEventBus();
  const now = options.now ?? (() => Date.now());
  const defer = options.defer ?? ((fn) => setTimeout(fn, 0));
  const openWindow = options.openWindow ?? ((url) => void window.open(url, '_blank', 'noopener'));
  const download =
    options.download ??
    ((fileName, contents) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([contents], { type: fileName.endsWith('.csv') ? 'text/csv;charset=utf-8' : 'application/json' }));
      a.download = fileName;
      a.click();
      URL.revokeObjectURL(a.href);
    });
  let dock: DockMode = { collapsed: false, autoHide: false, side: 'right', tab: false };
  let panel: PanelStatus = { visible: true, view: null, focusMode: false };
  let privacy: PrivacyStatus = { hideFromCapture: true, applied: true, hideInFullscreen: true };
  let autostart = true;
  let hotkeys = DEFAULT_HOTKEYS.map((h) => ({ ...h }));
  let started = false;
  const dockChanged = (next: DockMode) => {
    dock = next;
    bus.emit('dock:mode', dock);
    return Promise.resolve({ ...dock });
  };
  const panelChanged = (next: PanelStatus) => {
    panel = next;
    bus.emit('panel:status', panel);
    return Promise.resolve({ ...panel });
  };
  const done = () => Promise.resolve();
  const params = new URLSearchParams(options.search ?? (typeof location === 'undefined' ? '' : location.search));
  return {
    inHost: false,
    bus,
    invoke: (cmd) => Promise.reject(`${cmd} ist ohne Host nicht verfügbar`),
    listen: (event, handler) => Promise.resolve(bus.listen(event, handler)),
    emit: (event, payload) => {
      bus.emit(event, payload);
      return done();
    },
    dockModeGet: () => Promise.resolve({ ...dock }),
    dockSetCollapsed: (collapsed) => dockChanged({ ...dock, collapsed, tab: collapsed || (dock.autoHide && dock.tab) }),
    dockSetAutoHide: (enabled) => dockChanged({ ...dock, autoHide: enabled, tab: dock.collapsed || enabled }),
    dockSetSide: (side) => dockChanged({ ...dock, side }),
    dockPeek: (peek) => dockChanged({ ...dock, tab: dock.collapsed || (dock.autoHide && !peek) }),
    dockDragStart: done,
    dockDragTo: done,
    dockDragEnd: done,
    panelToggle: (view) => panelChanged({ ...panel, visible: true, view }),
    panelHide: () => panelChanged({ ...panel, visible: false }).then(() => undefined),
    panelReveal: () => panelChanged({ ...panel, visible: true }).then(() => undefined),
    panelSetPinned: done,
    panelSetFocusMode: (enabled) => panelChanged({ ...panel, focusMode: enabled }),
    hotkeysGet: () => Promise.resolve(hotkeys.map((h) => ({ ...h }))),
    hotkeysSet: (action, accelerator) => {
      hotkeys = hotkeys.map((h) => (h.action === action ? { ...h, accelerator } : h));
      return Promise.resolve(hotkeys.map((h) => ({ ...h })));
    },
    privacyGet: () => Promise.resolve({ ...privacy }),
    privacySetHideFromCapture: (enabled) => Promise.resolve({ ...(privacy = { ...privacy, hideFromCapture: enabled }) }),
    privacySetHideInFullscreen: (enabled) => Promise.resolve({ ...(privacy = { ...privacy, hideInFullscreen: enabled }) }),
    autostartGet: () => Promise.resolve(autostart),
    autostartSet: (enabled) => Promise.resolve((autostart = enabled)),
    shellPause: done,
    shellPauseGet: () => Promise.resolve(null),
    shellResume: done,
    shellQuit: done,
    traySetLocale: done,
    openUrl: (url) => {
      openWindow(url);
      return done();
    },
    exportSave: (fileName, contents) => {
      download(fileName, contents);
      return Promise.resolve(fileName);
    },
    diagnosticsConsent: () => Promise.resolve(false),
    diagnosticsSetConsent: done,
    diagnosticsTestPanic: () => Promise.reject('nicht verfügbar'),
    updaterStatus: () => Promise.resolve({ enabled: false, currentVersion: '0.0.0' }),
    updaterCheck: () => Promise.resolve(null),
    updaterInstall: () => Promise.reject('nicht verfügbar'),
    speechSupported: () => Promise.resolve(false),
    speechStart: () => Promise.reject('unsupported'),
    speechStop: done,
    speechCancel: done,
    panelReady: () => {
      if (started) return;
      started = true;
      const intent = params.get('intent');
      const show: PanelShow = {
        view: params.get('view') || 'home',
        requestedAt: now(),
        intent: intent === 'capture' || intent === 'command' ? intent : null,
        source: null,
      };
      defer(() => {
        panel = { ...panel, visible: true, view: show.view };
        bus.emit('panel:show', show);
      });
    },
  };
}

/** Routes a deep link the way the host does: the sign-in callback becomes
 * "auth:callback", an invitation "invite:open"; anything else is ignored. */
export function deepLinkEvent(url: string): 'auth:callback' | 'invite:open' | null {
  const callback = 'qelt-widget://auth/callback';
  const invite = 'qelt-widget://invite';
  const follows = (prefix: string) => url.startsWith(prefix) && (url[prefix.length] === '?' || url[prefix.length] === '/');
  if (url === callback || follows(callback)) return 'auth:callback';
  if (follows(invite)) return 'invite:open';
  return null;
}

/** Development only: a `tovira:deep-link` window event carries a deep link,
 * routed exactly as the host would, so sign-in can finish in a browser. */
export function listenForDevDeepLinks(bridge: HostBridge, target: Window = window): Unlisten {
  const handler = (e: Event) => {
    const url = (e as CustomEvent<unknown>).detail;
    if (typeof url !== 'string') return;
    const event = deepLinkEvent(url);
    if (event) void bridge.emit(event, url);
  };
  target.addEventListener('tovira:deep-link', handler);
  return () => target.removeEventListener('tovira:deep-link', handler);
}

let shared: HostBridge | null = null;

/** The bridge of this page: the host's when injected, else the fallback. */
export function hostBridge(): HostBridge {
  shared ??= isInHost() ? createHostBridgeForHost() : createBrowserBridge();
  return shared;
}
