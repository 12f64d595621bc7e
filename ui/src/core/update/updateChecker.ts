/**
 * The UpdateChecker: when to look for updates, what the panel offers, and
 * the install, snooze and channel choices. Plain TypeScript with an
 * injectable clock and scheduler; the host's updater commands do the work.
 *
 * Timing: the first check is due 45 s after start, then every 6 hours; the
 * due time is looked at every 15 s. A clock that jumped back by more than 5
 * minutes (before the start, or a last check "in the future") makes a check
 * due at once. A snooze hides one version for 24 hours.
 */
import { compareVersions, isNewer, parseVersion } from './version';

export type UpdateChannel = 'beta' | 'stable';
export type UpdateActivity = 'idle' | 'checking' | 'none' | 'error' | 'installing' | 'installError';
export interface UpdateSnooze {
  version: string;
  at: number;
}

export interface UpdateState {
  /** From the host; null until it answered. */
  enabled: boolean | null;
  currentVersion: string | null;
  channel: UpdateChannel;
  available: string | null;
  activity: UpdateActivity;
  snooze: UpdateSnooze | null;
}

export interface UpdaterHost {
  updaterStatus(): Promise<{ enabled: boolean; currentVersion: string }>;
  updaterCheck(channel: string): Promise<{ version: string; notes?: string | null } | null>;
  updaterInstall(channel: string): Promise<void>;
}

export interface UpdateScheduler {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const FIRST_CHECK_MS = 45_000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
export const SNOOZE_MS = 24 * 60 * 60 * 1000;
export const SKEW_MS = 5 * 60 * 1000;
export const TICK_MS = 15_000;
export const CHANNEL_KEY = 'tk-update-channel';
export const SNOOZE_KEY = 'tk-update-snooze';

export function isChannel(value: unknown): value is UpdateChannel {
  return value === 'beta' || value === 'stable';
}

/** The build's channel: "stable" stays, anything else means "beta". */
export function buildChannel(value: string | undefined): UpdateChannel {
  return value === 'stable' ? 'stable' : 'beta';
}

export function parseSnooze(text: string | null): UpdateSnooze | null {
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v !== 'object' || v === null) return null;
    const { version, at } = v as Record<string, unknown>;
    if (typeof version !== 'string' || !parseVersion(version)) return null;
    if (typeof at !== 'number' || !Number.isSafeInteger(at) || at < 0) return null;
    return { version, at };
  } catch {
    return null;
  }
}

/** When the next background check is due. */
export function nextDue(startedAt: number, lastCheck: number | null, now: number): number {
  if (lastCheck === null) return now < startedAt - SKEW_MS ? now : startedAt + FIRST_CHECK_MS;
  if (lastCheck > now + SKEW_MS) return now;
  return Math.max(startedAt + FIRST_CHECK_MS, lastCheck + CHECK_EVERY_MS);
}

/** Whether the panel offers the update card now. */
export function cardWanted(s: UpdateState, now: number): boolean {
  if (s.enabled !== true || !s.currentVersion || !s.available) return false;
  if (s.activity === 'installing' || s.activity === 'installError') return true;
  if (!isNewer(s.available, s.currentVersion)) return false;
  const snooze = s.snooze;
  if (!snooze) return true;
  return (
    compareVersions(snooze.version, s.available) === -1 ||
    now - snooze.at >= SNOOZE_MS ||
    snooze.at > now + SKEW_MS
  );
}

export class UpdateChecker {
  private state: UpdateState;
  private readonly listeners = new Set<() => void>();
  private startedAt = 0;
  private lastCheck: number | null = null;
  private checking = false;
  private timer: unknown = null;
  private started = false;
  private stopped = false;

  constructor(
    private readonly host: UpdaterHost,
    private readonly store: KeyValueStore | null,
    private readonly scheduler: UpdateScheduler,
    defaultChannel: UpdateChannel,
  ) {
    const stored = this.read(CHANNEL_KEY);
    this.state = {
      enabled: null,
      currentVersion: null,
      channel: isChannel(stored) ? stored : defaultChannel,
      available: null,
      activity: 'idle',
      snooze: parseSnooze(this.read(SNOOZE_KEY)),
    };
  }

  getState = (): UpdateState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  /** Asks the host once; when enabled, looks at the due time every 15 s. */
  async start(): Promise<void> {
    this.stopped = false;
    if (this.started) {
      // Started again after stop(): the checks resume.
      if (this.state.enabled === true && this.timer === null) {
        this.timer = this.scheduler.setInterval(() => this.tick(), TICK_MS);
      }
      return;
    }
    this.started = true;
    this.startedAt = this.scheduler.now();
    let status: { enabled: boolean; currentVersion: string };
    try {
      status = await this.host.updaterStatus();
    } catch {
      this.set({ enabled: false });
      return;
    }
    this.set({ enabled: status.enabled === true, currentVersion: status.currentVersion });
    if (!status.enabled) return;
    if (!isChannel(this.read(CHANNEL_KEY))) this.write(CHANNEL_KEY, this.state.channel);
    if (this.timer === null && !this.stopped) this.timer = this.scheduler.setInterval(() => this.tick(), TICK_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.scheduler.clearInterval(this.timer);
    this.timer = null;
  }

  /** The background check, when due. */
  tick(): void {
    if (this.scheduler.now() >= nextDue(this.startedAt, this.lastCheck, this.scheduler.now())) void this.check(false);
  }

  async check(manual: boolean): Promise<void> {
    const s = this.state;
    if (s.enabled !== true || s.activity === 'installing') return;
    if (!manual && this.checking) return;
    this.checking = true;
    this.lastCheck = this.scheduler.now();
    const channel = s.channel;
    if (manual) this.set({ activity: 'checking' });
    try {
      const offer = await this.host.updaterCheck(channel);
      if (this.state.channel !== channel) return; // the channel changed meanwhile
      // The host's answer is checked before use: only a version text counts.
      const available = offer && typeof offer.version === 'string' ? offer.version : null;
      this.set(manual ? { available, activity: available ? 'idle' : 'none' } : { available });
    } catch {
      if (manual && this.state.channel === channel) this.set({ activity: 'error' });
    } finally {
      this.checking = false;
    }
  }

  async install(): Promise<void> {
    const s = this.state;
    if (s.enabled !== true || s.activity === 'installing') return;
    this.set({ activity: 'installing' });
    try {
      await this.host.updaterInstall(s.channel);
      this.set({ activity: 'idle', available: null });
      void this.check(false);
    } catch {
      this.set({ activity: 'installError' });
    }
  }

  /** "Später": hides this version for 24 hours. */
  later(): void {
    const version = this.state.available;
    if (!version) return;
    const snooze = { version, at: Math.floor(this.scheduler.now()) };
    this.write(SNOOZE_KEY, JSON.stringify(snooze));
    this.set({ snooze, activity: 'idle' });
  }

  setChannel(channel: UpdateChannel): void {
    this.write(CHANNEL_KEY, channel);
    this.set({ channel, available: null, activity: 'idle' });
  }

  cardWanted(): boolean {
    return cardWanted(this.state, this.scheduler.now());
  }

  private set(patch: Partial<UpdateState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  private read(key: string): string | null {
    try {
      return this.store?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: string): void {
    try {
      this.store?.setItem(key, value);
    } catch {
      // storage unavailable: the choice lasts for this run
    }
  }
}
