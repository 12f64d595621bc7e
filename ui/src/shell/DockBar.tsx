import { ChevronLeft, ChevronRight, GripHorizontal } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useTexts } from '../texts/TextProvider';
import type { DockMode, HostBridge, PanelStatus } from './hostBridge';
import { LANGUAGE_KEY, storedLanguage } from './storedLanguage';
import { THEME_KEY, applyTheme, normaliseTheme, storeTheme, storedTheme } from './theme';
import { browserTimers, type Timers } from './timers';
import { useHostEvent } from './useHostEvent';
import { VIEW_ICONS } from './viewIcons';
import { VIEWS } from './views';

export const TAB_HOVER_MS = 150;
export const PEEK_LEAVE_MS = 500;
const ARROW_STEP = 24;
const ARROW_STEP_FAST = 96;

interface GameHint { unlocked: boolean; roundsLeft: number }

function readHint(payload: unknown): GameHint | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  return { unlocked: p.unlocked === true, roundsLeft: typeof p.roundsLeft === 'number' ? p.roundsLeft : 0 };
}

function isDockMode(v: unknown): v is DockMode {
  const m = v as DockMode | null;
  return !!m && typeof m === 'object' && typeof m.collapsed === 'boolean' && typeof m.autoHide === 'boolean' && (m.side === 'left' || m.side === 'right') && typeof m.tab === 'boolean';
}

const ignore = () => {};

/** The dock window's root: the slim strip of view buttons at the screen edge,
 * or only the thin expand tab while the dock is shrunk to its edge. */
export function DockBar({ bridge, timers = browserTimers }: { bridge: HostBridge; timers?: Timers }) {
  const { t, catalogue } = useTexts();
  const [mode, setMode] = useState<DockMode | null>(null);
  const [current, setCurrent] = useState<string | null>(null);
  const [hint, setHint] = useState<GameHint>({ unlocked: false, roundsLeft: 0 });
  const [wiggle, setWiggle] = useState(0);
  const hintOn = hint.unlocked && hint.roundsLeft > 0;
  const hintWasOn = useRef(false);
  const hoverTimer = useRef<unknown>(null);
  const leaveTimer = useRef<unknown>(null);
  const drag = useRef<{ startY: number; last: number; frame: unknown; pointer: number } | null>(null);

  useEffect(() => {
    let alive = true;
    bridge.dockModeGet().then((m) => alive && isDockMode(m) && setMode(m), ignore);
    return () => {
      alive = false;
    };
  }, [bridge]);

  useHostEvent(bridge, 'dock:mode', (p) => isDockMode(p) && setMode(p));
  useHostEvent(bridge, 'app:locale', (p) => catalogue.setLanguage(p));
  // The panel stores its language and theme before announcing them: a change
  // made before this page listened is read here, and a later one also
  // arrives as the storage event of the panel's write.
  useEffect(() => {
    const adoptLanguage = () => {
      const stored = storedLanguage();
      if (stored) catalogue.setLanguage(stored);
    };
    adoptLanguage();
    applyTheme(storedTheme());
    const onStorage = (e: StorageEvent) => {
      if (e.key === LANGUAGE_KEY) adoptLanguage();
      if (e.key === THEME_KEY) applyTheme(storedTheme());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [catalogue]);
  useHostEvent(bridge, 'app:theme', (p) => {
    const theme = normaliseTheme(p);
    applyTheme(theme);
    storeTheme(theme);
  });
  useHostEvent(bridge, 'game:hint', (p) => {
    const h = readHint(p);
    if (h) setHint(h);
  });
  useHostEvent(bridge, 'panel:status', (p) => {
    const s = p as PanelStatus | null;
    if (s && typeof s === 'object') setCurrent(s.visible ? s.view : null);
  });

  useEffect(() => {
    if (hintOn && !hintWasOn.current) setWiggle((w) => w + 1);
    hintWasOn.current = hintOn;
  }, [hintOn]);

  useEffect(
    () => () => {
      if (hoverTimer.current !== null) timers.clearTimeout(hoverTimer.current);
      if (leaveTimer.current !== null) timers.clearTimeout(leaveTimer.current);
      if (drag.current?.frame != null) timers.cancelFrame(drag.current.frame);
    },
    [timers],
  );

  const adopt = (p: Promise<DockMode>) => p.then((m) => isDockMode(m) && setMode(m), ignore);

  const expand = () => {
    if (!mode) return;
    adopt(mode.collapsed ? bridge.dockSetCollapsed(false) : bridge.dockPeek(true));
  };

  if (mode?.tab) {
    return (
      <button
        type="button"
        className="tk-dock-tab"
        data-testid="dock-tab"
        aria-label={t('dock.expand')}
        title={t('dock.expand')}
        onClick={expand}
        onPointerEnter={() => {
          if (!mode.autoHide) return;
          hoverTimer.current = timers.setTimeout(() => {
            hoverTimer.current = null;
            expand();
          }, TAB_HOVER_MS);
        }}
        onPointerLeave={() => {
          if (hoverTimer.current !== null) timers.clearTimeout(hoverTimer.current);
          hoverTimer.current = null;
        }}
      />
    );
  }

  const side = mode?.side ?? 'right';

  const onGripDown = (e: PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { startY: e.screenY, last: 0, frame: null, pointer: e.pointerId };
    bridge.dockDragStart().catch(ignore);
  };
  const onGripMove = (e: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.pointer) return;
    d.last = e.screenY - d.startY;
    if (d.frame === null) {
      d.frame = timers.requestFrame(() => {
        d.frame = null;
        bridge.dockDragTo(d.last).catch(ignore);
      });
    }
  };
  const onGripEnd = (e: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.pointer) return;
    drag.current = null;
    if (d.frame !== null) timers.cancelFrame(d.frame);
    void bridge.dockDragTo(d.last).catch(ignore).then(() => bridge.dockDragEnd()).catch(ignore);
  };
  const onGripKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    const step = (e.shiftKey ? ARROW_STEP_FAST : ARROW_STEP) * (e.key === 'ArrowUp' ? -1 : 1);
    void bridge
      .dockDragStart()
      .then(() => bridge.dockDragTo(step))
      .catch(ignore)
      .then(() => bridge.dockDragEnd())
      .catch(ignore);
  };

  const CollapseIcon = side === 'right' ? ChevronRight : ChevronLeft;

  return (
    <nav
      className="tk-dock"
      data-side={side}
      aria-label={t('dock.label')}
      onPointerEnter={() => {
        if (leaveTimer.current !== null) timers.clearTimeout(leaveTimer.current);
        leaveTimer.current = null;
      }}
      onPointerLeave={() => {
        if (!mode?.autoHide) return;
        if (leaveTimer.current !== null) timers.clearTimeout(leaveTimer.current);
        leaveTimer.current = timers.setTimeout(() => {
          leaveTimer.current = null;
          adopt(bridge.dockPeek(false));
        }, PEEK_LEAVE_MS);
      }}
    >
      <button
        type="button"
        className="tk-icon-button tk-dock-grip"
        aria-label={t('dock.move')}
        title={t('dock.move')}
        onPointerDown={onGripDown}
        onPointerMove={onGripMove}
        onPointerUp={onGripEnd}
        onPointerCancel={onGripEnd}
        onKeyDown={onGripKey}
      >
        <GripHorizontal size={16} aria-hidden={true} />
      </button>
      {VIEWS.map((view) => {
        const Icon = VIEW_ICONS[view];
        const base = t(`nav.${view}`);
        const soon = view === 'agent';
        const hinted = view === 'game' && hintOn;
        const label = soon ? t('dock.soon', { label: base }) : hinted ? t('dock.gameUnlocked', { label: base }) : base;
        return (
          <button
            key={view === 'game' ? `game-${wiggle}` : view}
            type="button"
            className="tk-icon-button tk-dock-view"
            data-size="lg"
            data-view={view}
            aria-label={label}
            title={label}
            aria-disabled={soon || undefined}
            aria-current={current === view ? 'page' : undefined}
            data-wiggle={hinted && wiggle > 0 ? 'true' : undefined}
            onClick={() => {
              if (soon) return;
              bridge.panelToggle(view, timers.now()).then(
                (s) => s && typeof s === 'object' && setCurrent(s.visible ? s.view : null),
                ignore,
              );
            }}
          >
            <Icon size={20} aria-hidden={true} />
            {hinted && <span className="tk-dock-hint" aria-hidden="true" />}
          </button>
        );
      })}
      <span className="tk-dock-spacer" />
      <button
        type="button"
        className="tk-icon-button tk-dock-collapse"
        aria-label={t('dock.collapse')}
        title={t('dock.collapse')}
        onClick={() => adopt(bridge.dockSetCollapsed(true))}
      >
        <CollapseIcon size={16} aria-hidden={true} />
      </button>
    </nav>
  );
}
