/** Test doubles for the shell: a controllable session and data controller,
 * and a browser bridge whose operations are spies. */
import { vi } from 'vitest';
import type { ReactNode } from 'react';
import { TextCatalogue, type Language } from '../texts/catalogue';
import { TextProvider } from '../texts/TextProvider';
import { createBrowserBridge } from './hostBridge';
import type { AuthLike, AuthState, DataLike, Services, ViewState } from './services';
import type { Timers } from './timers';

export class Store<S> {
  private listeners = new Set<() => void>();
  constructor(public state: S) {}
  getState = () => this.state;
  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  };
  set(state: S) {
    this.state = state;
    for (const l of [...this.listeners]) l();
  }
}

export function fakeAuth(initial: AuthState = { status: 'signedOut', error: null }) {
  const store = new Store<AuthState>(initial);
  const auth: AuthLike & { store: Store<AuthState> } = {
    store,
    getState: store.getState,
    subscribe: store.subscribe,
    start: () => () => {},
    signIn: vi.fn(async () => {}),
    reopen: vi.fn(async () => {}),
    cancel: vi.fn(),
    verifyMfa: vi.fn(async () => {}),
    signOut: vi.fn(async () => {}),
  };
  return auth;
}

export function readyState(patch: Record<string, unknown> = {}, profile: Record<string, unknown> = {}): ViewState {
  return {
    status: 'ready',
    profile: {
      id: 'u1', display_name: 'Lena', locale: 'de', timezone: 'Europe/Vienna', dock_side: 'right', settings: {},
      analytics_opt_in: false, onboarding_done: true, field_clock: {}, ...profile,
    },
    tasks: [], projects: [], milestones: [], clients: [], lists: [], timeEntries: [], notes: [],
    online: true, pending: 0, localDbUnreadable: false, notifications: [], connections: [], google: null, events: [],
    ...patch,
  } as unknown as ViewState;
}

export function fakeData(initial: ViewState = { status: 'signedOut' }) {
  const store = new Store<ViewState>(initial);
  const actionListeners = new Set<(a: string, i: Readonly<Record<string, unknown>>) => void>();
  type Refused = readonly { action: string; code: string | null }[];
  const rejectionListeners = new Set<(r: Refused) => void>();
  const data: DataLike & { store: Store<ViewState>; fire(action: string, input: Record<string, unknown>): void; refuse(r: Refused): void } = {
    store,
    getState: store.getState,
    subscribe: store.subscribe,
    start: () => () => {},
    dispatch: vi.fn(() => null),
    undo: vi.fn(() => null),
    undoLast: vi.fn(() => null),
    refreshIfStale: vi.fn(async () => {}),
    onAction: (l) => {
      actionListeners.add(l);
      return () => void actionListeners.delete(l);
    },
    updateProfile: vi.fn(() => null),
    fire(action, input) {
      for (const l of actionListeners) l(action, input);
    },
    onRejected: (l) => {
      rejectionListeners.add(l);
      return () => void rejectionListeners.delete(l);
    },
    refuse(refused) {
      for (const l of rejectionListeners) l(refused);
    },
  };
  return data;
}

export function fakeServices(auth = fakeAuth(), data = fakeData()): Services & { auth: ReturnType<typeof fakeAuth>; data: ReturnType<typeof fakeData> } {
  return { auth, data, funnel: vi.fn(async () => {}) };
}

/** A browser bridge that delivers its start-up show at once, with every operation spied. */
export function spiedBridge(search = '') {
  const bridge = createBrowserBridge({ search, defer: (fn) => fn(), now: () => 1_000, openWindow: () => {}, download: () => {} });
  for (const key of Object.keys(bridge) as Array<keyof typeof bridge>) {
    const v = bridge[key];
    if (typeof v === 'function') vi.spyOn(bridge, key as never);
  }
  return bridge;
}

/** Timers over Vitest's fake timers (call vi.useFakeTimers first). */
export const fakeTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as number),
  requestFrame: (fn) => setTimeout(fn, 16),
  cancelFrame: (h) => clearTimeout(h as number),
  now: () => Date.now(),
};

export function withTexts(node: ReactNode, language: Language = 'de', catalogue = new TextCatalogue(language)) {
  return <TextProvider catalogue={catalogue}>{node}</TextProvider>;
}
