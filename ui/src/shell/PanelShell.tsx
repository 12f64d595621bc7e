import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTexts } from '../texts/TextProvider';
import type { Language } from '../texts/catalogue';
import { CommandBar, type CommandRequest } from '../command/CommandBar';
import { ViewPlaceholder } from '../views/placeholders/ViewPlaceholder';
import { Onboarding } from '../views/onboarding/Onboarding';
import { SettingsView } from '../views/settings/SettingsView';
import { UpdatesCard } from '../views/settings/UpdatesCard';
import { useUpdateChecker } from '../views/settings/useUpdateChecker';
import { windowCrashReporter } from '../diagnostics/windowReporter';
import { displayAccelerator } from '../views/settings/hotkeyKeys';
import { VoiceProvider } from '../views/voice/VoiceContext';
import { Button } from '../kit/Button';
import { Dialog } from '../kit/Dialog';
import { Banner } from './Banner';
import { FunnelCounter, type FunnelStep } from './funnel';
import type { DockMode, HostBridge, PanelShow, PanelStatus } from './hostBridge';
import { acceptErrorKey } from '../core/sharing/messages';
import { parseInviteLink } from '../core/sharing/model';
import { panelKeyAction } from './keyboard';
import { PanelHeader } from './PanelHeader';
import { initialRoute, routeOnNavigate, routeOnShow, type NavigationRequest, type PanelRoute, type StoredNavigation } from './panelRoute';
import { isPauseChoice, pauseEnd } from './pause';
import { applyProfileToMachine } from './profileApply';
import { selectBody } from './selectBody';
import type { Services } from './services';
import { SignInGate } from './SignInGate';
import { storeLanguage } from './storedLanguage';
import { applyTheme, safeStorage, storeTheme, storedTheme, type Theme } from './theme';
import { browserTimers, type Timers } from './timers';
import { config } from './config';
import { ToastController } from './toasts';
import { ToastHost } from './ToastHost';
import { useHostEvent } from './useHostEvent';
import { eventForAction, storedAnonymousId, UsageEvents, type UsageEvent } from './usageEvents';
import { ShellContext, type ShellApi } from './ShellContext';
import { TimerBar } from '../views/time/TimerBar';
import { GamePanelView } from '../views/game/GamePanelView';
import { GameReportContext, GameReportStore } from '../views/game/report';
import { useGameHint } from '../views/game/useGameHint';
import type { GameUsage } from '../views/game/useRound';

export const SIGNED_IN_ONCE_KEY = 'tk-signed-in-once';

/** Renders the body of a signed-in view; views register here as they land. */
export type ViewRenderer = (view: string, navigation: NavigationRequest | null, panel: PanelViewState) => ReactNode;

/** What a view may need of the panel itself: when it was asked to show, its
 * visibility and focus mode (and the switch for it), and a new key per show. */
export interface PanelViewState {
  requestedAt: number;
  routeKey: number;
  visible: boolean;
  focusMode: boolean;
  setFocusMode(enabled: boolean): void;
}

export interface PanelShellProps {
  bridge: HostBridge;
  services: Services;
  timers?: Timers;
  storage?: Storage | null;
  renderView?: ViewRenderer;
  /** Sends a batch of usage events; the default drops them. */
  sendUsage?: (events: UsageEvent[], anonymousId: string) => Promise<void>;
  version?: string;
}

const ignore = () => {};
/** The game view's own usage events. */
const GAME_EVENTS = ['game_unlocked', 'game_played', 'challenge_sent'];
const NO_TASKS: readonly never[] = [];
const defaultRenderView: ViewRenderer = (view) => <ViewPlaceholder view={view} />;

/** The panel window's root: start-up, host events, body and title selection,
 * header, banners, sign-in gate, keyboard rules, toasts and the profile
 * settings applied to this machine. */
export function PanelShell({
  bridge, services, timers = browserTimers, storage = safeStorage(), renderView = defaultRenderView,
  sendUsage = () => Promise.resolve(), version = '0.0.0',
}: PanelShellProps) {
  const { t, language, catalogue } = useTexts();
  const { auth, data } = services;
  const authState = useSyncExternalStore((l) => auth.subscribe(l), () => auth.getState());
  const dataState = useSyncExternalStore((l) => data.subscribe(l), () => data.getState());

  const [route, setRoute] = useState<PanelRoute>(initialRoute);
  const [navigation, setNavigation] = useState<StoredNavigation | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const updates = useUpdateChecker(bridge, storage);
  // The open command bar's request; a new key per opening starts it fresh.
  const [command, setCommand] = useState<{ request: CommandRequest; key: number } | null>(null);
  const commandOpen = command !== null;
  const commandKey = useRef(0);
  const openCommand = useCallback((request: CommandRequest) => setCommand({ request, key: ++commandKey.current }), []);
  const closeCommand = useCallback(() => setCommand(null), []);
  // Read by the document's key handler; set from the body on every render.
  const commandAllowedRef = useRef(false);
  const [focusMode, setFocusMode] = useState(false);
  const [visible, setVisible] = useState(true);
  const [side, setSide] = useState<'left' | 'right'>('right');
  const [invite, setInvite] = useState<{ tone: 'success' | 'danger'; key: string; name?: string } | null>(null);
  const [onboardingRestarted, setOnboardingRestarted] = useState(false);
  // The finished hint, with the panel hotkey it names (null: none).
  const [onboardingHint, setOnboardingHint] = useState<{ hotkey: string | null } | null>(null);
  const [signedInBefore, setSignedInBefore] = useState(() => storage?.getItem(SIGNED_IN_ONCE_KEY) === '1');
  // Unsent changes at the moment the user asked to sign out (the dialog is open).
  const [signOutPending, setSignOutPending] = useState<number | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const pendingInvite = useRef<string | null>(null);
  const revealed = useRef(false);
  const routeRef = useRef(route);
  routeRef.current = route;
  const commandOpenRef = useRef(commandOpen);
  commandOpenRef.current = commandOpen;
  const navRef = useRef(navigation);
  navRef.current = navigation;

  const toasts = useMemo(() => new ToastController((m) => data.undo(m as never), timers), [data, timers]);
  const funnel = useMemo(
    () => new FunnelCounter((step, platform, v) => services.funnel(step, platform, v), storage, version, bridge.inHost),
    [services, storage, version, bridge.inHost],
  );
  const usage = useMemo(() => {
    const events = new UsageEvents(sendUsage, storedAnonymousId(storage), timers);
    for (const name of GAME_EVENTS) events.allow(name);
    return events;
  }, [sendUsage, storage, timers]);
  const gameReport = useMemo(() => new GameReportStore(), []);
  const gameHeld = useRef(false);
  const setGameHeld = useCallback((held: boolean) => {
    gameHeld.current = held;
  }, []);
  const recordGame = useCallback(
    (u: GameUsage) => (u.name === 'game_played' ? usage.record(u.name, { game: u.props.game, scored: u.props.scored }) : usage.record(u.name)),
    [usage],
  );
  const count = useCallback((step: FunnelStep) => void funnel.count(step), [funnel]);
  const recordVoice = useCallback((name: 'voice_input_used') => usage.record(name), [usage]);

  // 1. Session, data and the first-run step.
  useEffect(() => {
    const stopAuth = auth.start();
    const stopData = data.start();
    count('first_start');
    return () => {
      stopData();
      stopAuth();
    };
  }, [auth, data, count]);

  // 2. "panel:show".
  useHostEvent(bridge, 'panel:show', (payload) => {
    const show = payload as PanelShow | null;
    if (!show || typeof show.view !== 'string') return;
    if (show.source) usage.record('panel_opened', { source: show.source });
    const now = timers.now();
    const next = routeOnShow(routeRef.current, show, navRef.current, now);
    routeRef.current = next.route;
    navRef.current = next.navigation;
    setSettingsOpen(false);
    setVisible(true);
    void data.refreshIfStale().catch(ignore);
    setRoute(next.route);
    setNavigation(next.navigation);
    if (show.intent !== 'command') closeCommand();
    else if (!commandOpenRef.current) openCommand({ mode: 'search' });
  });
  // 3. "panel:status".
  useHostEvent(bridge, 'panel:status', (payload) => {
    const s = payload as PanelStatus | null;
    if (!s || typeof s !== 'object') return;
    setFocusMode(s.focusMode === true);
    setVisible(s.visible === true);
  });
  // 5. Tray pause.
  useHostEvent(bridge, 'tray:pause', (payload) => {
    if (isPauseChoice(payload)) bridge.shellPause(pauseEnd(payload, new Date(timers.now()))).catch(ignore);
  });
  // 6. Settings from the tray; the dock's side.
  useHostEvent(bridge, 'panel:settings', () => {
    closeCommand();
    setSettingsOpen(true);
  });
  useHostEvent(bridge, 'dock:mode', (payload) => {
    const m = payload as DockMode | null;
    if (m && (m.side === 'left' || m.side === 'right')) setSide(m.side);
  });
  useEffect(() => {
    let alive = true;
    bridge.dockModeGet().then((m) => alive && (m.side === 'left' || m.side === 'right') && setSide(m.side), ignore);
    bridge.panelReady();
    return () => {
      alive = false;
    };
  }, [bridge]);
  // 7. Invitation links.
  useHostEvent(bridge, 'invite:open', (payload) => {
    const token = parseInviteLink(payload)?.token ?? null;
    if (!token) {
      setInvite({ tone: 'danger', key: 'notifications.acceptError.invalid' });
      return;
    }
    pendingInvite.current = token;
    setInvite(null);
    acceptWhenReady();
  });

  const navigate = useCallback(
    (request: NavigationRequest) => {
      closeCommand();
      setSettingsOpen(false);
      const current = routeRef.current;
      const next = routeOnNavigate(current, request, timers.now());
      // The refs run ahead of the render: the host's "panel:show" for the
      // toggle below can arrive before React has rendered this route, and
      // must find the navigation it keeps.
      routeRef.current = next.route;
      navRef.current = next.navigation;
      setRoute(next.route);
      setNavigation(next.navigation);
      if (request.view !== current.view) bridge.panelToggle(request.view, current.requestedAt).catch(ignore);
    },
    [bridge, timers, closeCommand],
  );

  const acceptWhenReady = useCallback(() => {
    const token = pendingInvite.current;
    const state = data.getState();
    if (!token || state.status !== 'ready') return;
    pendingInvite.current = null;
    const accept = data.acceptInvite?.bind(data);
    const outcome = accept ? accept({ token }) : Promise.resolve({ ok: false as const, code: 'server_error' });
    outcome.then(
      (r) => {
        if (!r.ok) {
          setInvite({ tone: 'danger', key: acceptErrorKey(r.code) });
          return;
        }
        const s = data.getState();
        const name =
          s.status === 'ready'
            ? (r.projectId ? s.projects.find((p) => p.id === r.projectId)?.name : s.clients.find((c) => c.id === r.clientId)?.name) ?? ''
            : '';
        setInvite({ tone: 'success', key: 'notifications.accepted', name });
        if (r.projectId) navigate({ view: 'projects', projectId: r.projectId });
      },
      () => setInvite({ tone: 'danger', key: acceptErrorKey(null) }),
    );
  }, [data, navigate]);

  useEffect(() => {
    if (dataState.status === 'ready') acceptWhenReady();
  }, [dataState.status, acceptWhenReady]);

  // 4. Language: the root's lang, the tray menu and the dock follow the panel.
  useEffect(() => {
    document.documentElement.lang = language;
    storeLanguage(language, storage);
    bridge.traySetLocale(language).catch(ignore);
    bridge.emit('app:locale', language).catch(ignore);
  }, [bridge, language, storage]);

  // 8. Signed in once; first task; usage events for actions.
  useEffect(() => {
    if (authState.status !== 'signedIn') return;
    count('signed_in');
    try {
      storage?.setItem(SIGNED_IN_ONCE_KEY, '1');
    } catch {
      // The welcome variant may show again; nothing else depends on it.
    }
    setSignedInBefore(true);
  }, [authState.status, storage, count]);
  // Changes the server refused are already taken back; say so instead of
  // letting the content change silently.
  useEffect(
    () =>
      data.onRejected?.((refused) =>
        toasts.show({ mutation: {}, message: t('sync.rejected', { count: refused.length }), undoable: false, tone: 'danger' }),
      ),
    [data, toasts, t],
  );
  useEffect(
    () =>
      data.onAction((action, input) => {
        if (action === 'task.create') count('first_task');
        const event = eventForAction(action, input);
        if (event) usage.record(event.name, event.props);
      }),
    [data, usage, count],
  );

  // 9. Reveal the welcome screen once on a machine where nobody signed in.
  useEffect(() => {
    if (authState.status === 'signedOut' && !signedInBefore && !revealed.current) {
      revealed.current = true;
      bridge.panelReveal().catch(ignore);
    }
  }, [authState.status, signedInBefore, bridge]);

  // 10. Pinned until signed in, data ready and onboarding done.
  const settled = authState.status === 'signedIn' && dataState.status === 'ready' && dataState.profile.onboarding_done && !onboardingRestarted;
  useEffect(() => {
    bridge.panelSetPinned(!settled).catch(ignore);
  }, [bridge, settled]);

  // Profile settings applied to this machine, and consent.
  const profile = dataState.status === 'ready' ? dataState.profile : null;
  const profileKey = profile
    ? JSON.stringify([profile.onboarding_done, profile.locale, profile.dock_side, profile.settings])
    : null;
  useEffect(() => {
    if (!profile || !profile.onboarding_done) return;
    void applyProfileToMachine(profile, {
      bridge,
      setLanguage: (l) => catalogue.setLanguage(l),
      currentTheme: () => storedTheme(storage),
      setTheme: (theme: Theme) => {
        applyTheme(theme);
        storeTheme(theme, storage);
        bridge.emit('app:theme', theme).catch(ignore);
      },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileKey]);
  // Known only once the profile is loaded; signed out means no consent.
  const consent =
    authState.status === 'signedOut' ? false : authState.status === 'signedIn' && profile !== null ? profile.analytics_opt_in : null;
  const opened = useRef(false);
  useEffect(() => {
    if (consent === null) return;
    usage.setConsent(consent);
    bridge.diagnosticsSetConsent(consent).catch(ignore);
    void windowCrashReporter().setConsent(consent);
    if (consent && !opened.current) {
      opened.current = true;
      usage.record('app_opened');
    }
  }, [consent, usage, bridge]);

  // The weekly game's hint for the dock, while signed in with data; what the
  // game view reported belongs to the signed-in user only.
  const hintData = authState.status === 'signedIn' && dataState.status === 'ready' ? dataState : null;
  const hintUser = hintData?.profile.id ?? null;
  useEffect(() => {
    gameReport.reset();
  }, [hintUser, gameReport]);
  useGameHint({
    active: hintData !== null,
    tasks: hintData?.tasks ?? NO_TASKS,
    userId: hintData?.profile.id ?? '',
    timeZone: hintData?.profile.timezone ?? 'UTC',
    report: gameReport,
    timers,
    emit: (hint) => void bridge.emit('game:hint', hint).catch(ignore),
    recordUnlocked: () => usage.record('game_unlocked'),
  });

  // Keyboard rules of the panel document.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = panelKeyAction(e, {
        commandOpen: commandOpen && commandAllowedRef.current,
        view: routeRef.current.view,
        settingsOpen,
        commandAllowed: commandAllowedRef.current,
      });
      if (action === 'hide') bridge.panelHide().catch(ignore);
      else if (action === 'openCommand') {
        e.preventDefault();
        openCommand({ mode: 'search' });
      } else if (action === 'undo') {
        e.preventDefault();
        const done = data.undoLast();
        if (done) toasts.show({ mutation: done.undo, message: t('tasks.toast.undone') });
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [bridge, commandOpen, settingsOpen, data, toasts, t, openCommand]);

  // Show request to first frame, as a measurable marker.
  useEffect(() => {
    if (!route.requestedAt) return;
    const handle = timers.requestFrame(() => {
      rootRef.current?.setAttribute('data-open-ms', String(Math.max(0, Math.round(Date.now() - route.requestedAt))));
    });
    return () => timers.cancelFrame(handle);
  }, [route.key, route.requestedAt, timers]);

  const setLanguage = (l: Language) => {
    catalogue.setLanguage(l);
    if (dataState.status === 'ready') data.updateProfile?.({ locale: l });
  };

  const body = selectBody({ settingsOpen, auth: authState, data: dataState, route, onboardingRestarted, signedInBefore });
  // Every show rebuilds the body, except the game view showing again while
  // it holds a round: rebuilding would end the paused round before "Weiter".
  const bodyKey = useRef({ routeKey: route.key, key: route.key, view: route.view });
  if (bodyKey.current.routeKey !== route.key) {
    const prev = bodyKey.current;
    const keep = gameHeld.current && prev.view === 'game' && route.view === 'game' && route.intent === null && !settingsOpen;
    bodyKey.current = { routeKey: route.key, key: keep ? prev.key : route.key, view: route.view };
  }
  // The command bar works on a signed-in view; settings, onboarding and the
  // sign-in gate close it.
  const commandAllowed = body.kind === 'view' || body.kind === 'placeholder' || body.kind === 'capture';
  commandAllowedRef.current = commandAllowed;
  useEffect(() => {
    if (!commandAllowed) closeCommand();
  }, [commandAllowed, closeCommand]);
  const shell: ShellApi = useMemo(
    () => ({
      navigate,
      toast: (r) => toasts.show(r),
      openSettings: () => {
        closeCommand();
        setSettingsOpen(true);
      },
      openCommand: (request) => {
        setSettingsOpen(false);
        openCommand(request);
      },
      setFocusMode: (enabled) =>
        bridge.panelSetFocusMode(enabled).then((s) => s && typeof s === 'object' && setFocusMode(s.focusMode === true), ignore),
      restartOnboarding: () => {
        setSettingsOpen(false);
        setOnboardingRestarted(true);
      },
      onboardingFinished: (panelHotkey) => {
        setOnboardingRestarted(false);
        setOnboardingHint({ hotkey: panelHotkey });
        count('onboarding_done');
      },
      signOut: () => {
        const s = data.getState();
        if (s.status === 'ready' && s.pending > 0) setSignOutPending(s.pending);
        else {
          // Signing out returns to the sign-in gate, also from settings.
          setSettingsOpen(false);
          void auth.signOut().catch(ignore);
        }
      },
    }),
    [navigate, toasts, bridge, count, openCommand, closeCommand, data, auth],
  );

  const panelView: PanelViewState = {
    requestedAt: route.requestedAt,
    routeKey: route.key,
    visible,
    focusMode,
    setFocusMode: (enabled) =>
      void bridge.panelSetFocusMode(enabled).then((s) => s && typeof s === 'object' && setFocusMode(s.focusMode === true), ignore),
  };

  let content: ReactNode;
  switch (body.kind) {
    case 'settings':
      content = (
        <SettingsView
          bridge={bridge}
          data={data}
          auth={authState}
          state={dataState}
          onLanguage={setLanguage}
          siteUrl={config.siteUrl}
          storage={storage}
          twoFactor={services.twoFactor}
          accountData={services.accountData}
          updates={updates}
          recordUsage={(name) => usage.record(name)}
        />
      );
      break;
    case 'onboarding':
      content = dataState.status === 'ready' ? <Onboarding profile={dataState.profile} data={data} bridge={bridge} now={timers.now} /> : null;
      break;
    case 'capture':
      content = body.loading ? <p>{t('capture.loading')}</p> : renderView('capture', null, panelView);
      break;
    case 'view':
      content =
        body.view === 'game' && services.game && dataState.status === 'ready' ? (
          <GamePanelView
            ops={services.game}
            state={dataState}
            visible={visible}
            siteUrl={config.siteUrl}
            report={gameReport}
            timers={timers}
            record={recordGame}
            onRoundHeld={setGameHeld}
          />
        ) : (
          renderView(body.view, navigation?.request ?? null, panelView)
        );
      break;
    case 'placeholder':
      content = <ViewPlaceholder view={body.view} />;
      break;
    case 'gate':
      content = (
        <SignInGate
          auth={auth}
          state={authState}
          signedInBefore={signedInBefore}
          onSignInClicked={() => count('login_opened')}
          onQuit={() => bridge.shellQuit().catch(ignore)}
        />
      );
      break;
  }

  const ready = dataState.status === 'ready' ? dataState : null;
  const signedIn = authState.status === 'signedIn';

  return (
    <ShellContext.Provider value={shell}>
      <GameReportContext.Provider value={gameReport}>
      <VoiceProvider bridge={bridge} record={recordVoice}>
      <div className="tk-panel" ref={rootRef} data-side={side} data-focus-mode={focusMode ? 'true' : 'false'} data-body={body.kind}>
        <PanelHeader
          title={t(body.title)}
          focusMode={focusMode}
          settingsOpen={settingsOpen}
          onFocusMode={() =>
            bridge.panelSetFocusMode(!focusMode).then((s) => s && typeof s === 'object' && setFocusMode(s.focusMode === true), ignore)
          }
          onSettings={() => setSettingsOpen((o) => !o)}
          onClose={() => bridge.panelHide().catch(ignore)}
        />
        {!settingsOpen && <UpdatesCard checker={updates} />}
        {signedIn && ready && !ready.online && (
          <Banner
            testId="offline-banner"
            tone="warning"
            text={t('offline.hint') + (ready.pending > 0 ? ' · ' + t('offline.pending', { count: ready.pending }) : '')}
          />
        )}
        {signedIn && ready?.localDbUnreadable && (
          <Banner testId="local-db-banner" tone="danger" role="alert" text={t('sync.localDbUnreadable')} />
        )}
        {signedIn && onboardingHint && (
          <Banner
            testId="onboarding-finished"
            text={
              onboardingHint.hotkey
                ? t('onboarding.finished', { hotkey: displayAccelerator(onboardingHint.hotkey, language) })
                : t('onboarding.finishedNoHotkey')
            }
            onClose={() => setOnboardingHint(null)}
          />
        )}
        {invite && (
          <Banner
            testId="invite-banner"
            tone={invite.tone}
            role={invite.tone === 'danger' ? 'alert' : 'status'}
            text={t(invite.key, invite.name !== undefined ? { name: invite.name } : undefined)}
            onClose={() => setInvite(null)}
          />
        )}
        {signedIn && ready && (
          <TimerBar state={ready} dispatch={(a, i) => data.dispatch(a, i)} now={timers.now} toast={(r) => toasts.show(r)} scheduler={timers} />
        )}
        <main className="tk-panel-body" key={bodyKey.current.key} data-view={route.view}>
          {content}
        </main>
        <ToastHost toasts={toasts} />
        <Dialog
          open={signOutPending !== null}
          onOpenChange={(open) => !open && setSignOutPending(null)}
          title={t('settings.account.signOutConfirm.title')}
          description={t('settings.account.signOutConfirm.text', { count: signOutPending ?? 0 })}
          footer={
            <>
              <Button variant="ghost" onClick={() => setSignOutPending(null)}>{t('common.cancel')}</Button>
              <Button
                onClick={() => {
                  setSignOutPending(null);
                  setSettingsOpen(false);
                  void auth.signOut().catch(ignore);
                }}
              >
                {t('settings.account.signOutConfirm.confirm')}
              </Button>
            </>
          }
        />
        {command && commandAllowed && (
          <CommandBar
            // Its own key space: the body beside it is keyed by the route key.
            key={`command-${command.key}`}
            request={command.request}
            data={data}
            onClose={closeCommand}
            navigate={navigate}
            record={(name, props) => usage.record(name, props)}
            openUrl={(url) => void bridge.openUrl(url).catch(ignore)}
            supportAddress={config.supportEmail}
            now={timers.now}
          />
        )}
      </div>
      </VoiceProvider>
      </GameReportContext.Provider>
    </ShellContext.Provider>
  );
}
