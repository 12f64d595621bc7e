/** The DataController with its network half: reload (profile, server data,
 *  full sync, realtime feed, client report) with its triggers and retry,
 *  rejection handling, online actions, the read-only queries and aiParse. */
import { AiParseError, statusOf, type BackendConfig } from '../../account/request';
import { DataController, type DataControllerOptions } from '../controller/dataController';
import type { AppNotification, CalendarEvent, Connection } from '../controller/serverData';
import { isOpen } from '../entities/predicates';
import type { Mutation } from '../mutations/types';
import { CalendarApi, type Provider } from '../calendar/api';
import * as calendarOps from '../calendar/operations';
import type { TasksConfig } from '../calendar/parse';
import { SyncApi, type AiParseAnswer, type HistoryEntry, type Member, type TimeTotal } from './api';
import { CLIENT_REPORT_EVERY_MS, RELOAD_RETRY_MS, STALE_AFTER_MS, type Random01 } from './backoff';
import { NetSyncEngine, type Rejection } from './netSyncEngine';
import { fullSync, SupersededError } from './pull';
import { startRealtime, type FeedHandle, type WebSocketFactory } from './realtime';
import { SharingApi } from '../sharing/api';
import type { Invitation, Member as SharingMember, ShareLink, Target } from '../sharing/model';
import { SharingOperations, type AcceptOutcome, type InviteOutcome } from '../sharing/operations';

/** Outcome of an online-only action. */
export type OnlineOutcome =
  | { readonly ok: true; readonly mutation: Mutation }
  | { readonly ok: false; readonly reason: 'rejected'; readonly code: string | null }
  | { readonly ok: false; readonly reason: 'offline' | 'error'; readonly error?: unknown };

/** Fetchers of the in-memory server data that other parts of the program
 *  own (notifications, connections, calendar events). A missing fetcher or
 *  a failing one keeps the previous value. */
export interface ServerFetchers {
  notifications?(token: string): Promise<readonly AppNotification[]>;
  connections?(token: string): Promise<{ connections: readonly Connection[]; events: readonly CalendarEvent[] }>;
}

/** The window's "online"/"offline" events (the browser window in the program). */
export interface ConnectivityEvents {
  addEventListener(type: 'online' | 'offline', listener: () => void): void;
  removeEventListener(type: 'online' | 'offline', listener: () => void): void;
}

/** A change the backend refused: its mutation left the outbox and its local
 *  effect is replaced by the backend's rows. */
export interface RefusedChange {
  readonly action: string;
  readonly code: string | null;
}
export type RejectionListener = (refused: readonly RefusedChange[]) => void;

export type FeedStarter = (token: string, onChange: () => void) => FeedHandle;

export interface NetDataControllerOptions extends Omit<DataControllerOptions, 'createEngine'> {
  readonly backend: BackendConfig;
  /** The program's version text for the client report. */
  readonly version?: string | null;
  readonly fetchers?: ServerFetchers;
  /** Starts the realtime feed; by default over `webSocket` when one is given
   *  or the global one exists; without either there is no feed. */
  readonly feed?: FeedStarter | null;
  readonly webSocket?: WebSocketFactory;
  readonly events?: ConnectivityEvents | null;
  /** Jitter source for push backoff. */
  readonly jitter?: Random01;
}

const VERSION_RE = /^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$/;
const AI_MAX_PROJECTS = 200;
const AI_MAX_TEXT = 1000;

export class NetDataController extends DataController {
  readonly api: SyncApi;
  readonly calendarApi: CalendarApi;
  private readonly sharing: SharingOperations;
  private readonly version: string | null;
  private readonly fetchers: ServerFetchers;
  private readonly startFeed: FeedStarter | null;
  private readonly events: ConnectivityEvents | null;
  private feed: FeedHandle | null = null;
  private reloadTimer: unknown = null;
  private lastLoad: number | null = null;
  private reporting = false;
  private readonly reported = new Map<string, number>();
  /** Set when a rejection arrives; the next sync step of a reload pulls
   *  from the start, whatever reload was already in flight then. */
  private fullPullNeeded = false;
  private readonly rejectionListeners = new Set<RejectionListener>();

  constructor(options: NetDataControllerOptions) {
    const api = new SyncApi(options.backend);
    let self: NetDataController | null = null;
    super({
      ...options,
      createEngine: (o) =>
        new NetSyncEngine({
          ...o,
          api,
          ...(options.jitter ? { jitter: options.jitter } : {}),
          onRejected: (r) => self?.rejected(r),
          onConnectivity: (online) => self?.connectivity(online),
        }),
    });
    self = this;
    this.api = api;
    this.calendarApi = new CalendarApi(options.backend);
    this.version = options.version != null && VERSION_RE.test(options.version) ? options.version : null;
    this.sharing = new SharingOperations(new SharingApi(options.backend), { token: () => this.currentToken(), now: () => this.now() });
    // Unread notifications come with every reload unless the caller supplies its own source.
    const sharingApi = this.sharing.api;
    this.fetchers = { notifications: (token) => sharingApi.notifications(token), ...options.fetchers };
    this.events = options.events === undefined ? defaultEvents() : options.events;
    if (options.feed !== undefined) this.startFeed = options.feed;
    else {
      const ws = options.webSocket ?? (globalThis as { WebSocket?: WebSocketFactory }).WebSocket;
      this.startFeed = ws
        ? (token, onChange) =>
            startRealtime({ baseUrl: options.backend.baseUrl, apiKey: options.backend.apiKey, WebSocket: ws, scheduler: this.scheduler, log: this.log }, token, onChange)
        : null;
    }
  }

  override start(): () => void {
    const stopBase = super.start();
    // A refreshed access token reaches the running feed at once, not only
    // with the next reload, so the channel stays authorised.
    const unsubscribe = this.session.subscribe(() => {
      const engine = this.engine();
      const token = engine ? this.tokenFor(engine) : null;
      if (this.feed && token) this.feed.setToken(token);
    });
    const stop = () => {
      unsubscribe();
      stopBase();
    };
    const events = this.events;
    if (!events) return stop;
    const onOnline = () => this.wentOnline();
    const onOffline = () => this.setOnline(false);
    events.addEventListener('online', onOnline);
    events.addEventListener('offline', onOffline);
    return () => {
      events.removeEventListener('online', onOnline);
      events.removeEventListener('offline', onOffline);
      stop();
    };
  }

  /** The engine of the signed-in user, with its network half. */
  override engine(): NetSyncEngine | null {
    return this.current as NetSyncEngine | null;
  }

  /** The current pull cursor (null before the first pull). */
  pullCursor(): number | null {
    return this.cursor;
  }

  /** Reloads from the backend: profile and server data, full sync, realtime
   *  feed, cursor, client report. A failure marks the program offline and
   *  retries in 30 s. Results of a replaced engine are dropped. */
  override async reload(): Promise<void> {
    const engine = this.engine();
    if (!engine) return;
    const token = this.tokenFor(engine);
    if (!token) return;
    try {
      const [profile, notifications, conn] = await Promise.all([
        this.api.profile(token),
        this.optional(() => this.fetchers.notifications?.(token)),
        this.optional(() => this.fetchers.connections?.(token)),
      ]);
      if (this.current !== engine) return;
      if (notifications) this.setServerData({ notifications });
      if (conn) this.setServerData({ connections: conn.connections, events: conn.events });
      if (profile) engine.receive('profiles', newerOfProfiles(engine.store.peek('profiles', engine.userId), profile));
      // Taken (and cleared) only here, right before the pull: a reload that
      // was already past this point when a rejection arrived pulled from its
      // old cursor and cannot have replaced the rejected values, so the flag
      // stays set for the next one.
      const full = this.fullPullNeeded;
      this.fullPullNeeded = false;
      let cursor: number | null;
      try {
        cursor = await fullSync(this.api, token, engine, full ? null : this.cursor, () => this.current === engine);
      } catch (e) {
        if (full) this.fullPullNeeded = true;
        throw e;
      }
      if (this.current !== engine) return;
      this.cursor = cursor;
      const current = this.tokenFor(engine) ?? token;
      if (this.feed) this.feed.setToken(current);
      else if (this.startFeed) this.feed = this.startFeed(current, () => void this.reload());
      // Through the write chain: the cursor is stored only after the rows it covers.
      engine.saveCursor(cursor);
      this.lastLoad = this.now();
      this.setOnline(true);
      this.report(engine.userId, token);
    } catch (e) {
      if (this.current !== engine || e instanceof SupersededError) return;
      this.log('Laden fehlgeschlagen', e);
      this.setOnline(false);
      this.scheduleReload();
    }
  }

  /** Reloads when ready and the last load is at least a minute old. */
  refreshIfStale(): Promise<void> {
    if (this.getState().status !== 'ready') return Promise.resolve();
    if (this.lastLoad !== null && this.now() - this.lastLoad < STALE_AFTER_MS) return Promise.resolve();
    return this.reload();
  }

  /** Registers a listener told about every batch of changes the backend
   *  refused (after they left the outbox); returns the function that removes it. */
  onRejected(listener: RejectionListener): () => void {
    this.rejectionListeners.add(listener);
    return () => {
      this.rejectionListeners.delete(listener);
    };
  }

  /** Sends an online-only action at once. */
  async runOnline(action: string, input: unknown): Promise<OnlineOutcome> {
    const engine = this.engine();
    if (!engine) return { ok: false, reason: 'error' };
    try {
      const { mutation, result } = await engine.runOnline(action, input);
      if (result.status === 'rejected') return { ok: false, reason: 'rejected', code: result.code ?? null };
      this.emitAction(action, mutation.payload);
      return { ok: true, mutation };
    } catch (e) {
      return { ok: false, reason: statusOf(e) === 0 ? 'offline' : 'error', error: e };
    }
  }

  /** Calendar and task connections (see core/calendar/operations). */
  googleConnectUrl(locale: string, provider: Provider = 'google', options: calendarOps.ConnectOptions = {}): Promise<string> {
    return calendarOps.googleConnectUrl(this.calendarHost(), locale, provider, options);
  }
  refreshGoogle(): Promise<void> {
    return calendarOps.refreshGoogle(this.calendarHost());
  }
  disconnectCalendar(id: string): Promise<OnlineOutcome> {
    return calendarOps.disconnectCalendar(this.calendarHost(), id);
  }
  disconnectGoogle(): Promise<OnlineOutcome> {
    return calendarOps.disconnectGoogle(this.calendarHost());
  }
  selectCalendars(id: string, selection: Readonly<Record<string, boolean>>): Promise<OnlineOutcome> {
    return calendarOps.selectCalendars(this.calendarHost(), id, selection);
  }
  setTasksAccount(id: string): Promise<OnlineOutcome> {
    return calendarOps.setTasksAccount(this.calendarHost(), id);
  }
  setBlocksTarget(id: string, on: boolean): Promise<OnlineOutcome> {
    return calendarOps.setBlocksTarget(this.calendarHost(), id, on);
  }
  configureGoogleTasks(config: TasksConfig): Promise<OnlineOutcome> {
    return calendarOps.configureGoogleTasks(this.calendarHost(), config);
  }

  private calendarHost(): calendarOps.CalendarHost {
    return {
      api: this.calendarApi,
      connections: () => this.server.connections,
      events: () => this.server.events,
      replace: (data) => this.setServerData(data),
      runOnline: (action, input) => this.runOnline(action, input),
      token: () => this.currentToken(),
      ready: () => this.getState().status === 'ready',
      now: () => this.now(),
    };
  }

  /** Members of a project; empty on any failure. */
  async members(projectId: string): Promise<Member[]> {
    const token = this.currentToken();
    if (!token) return [];
    try {
      return await this.api.members(token, projectId);
    } catch {
      return [];
    }
  }

  /** Members of a project or area, unsorted; null on any failure. */
  shareMembers(target: Target): Promise<SharingMember[] | null> {
    return this.sharing.members(target);
  }

  /** Open invitations of a project or area, oldest first; null on any failure. */
  shareInvites(target: Target): Promise<Invitation[] | null> {
    return this.sharing.invites(target);
  }

  /** Share links of a project, newest first; null on any failure. */
  shareLinks(projectId: string): Promise<ShareLink[] | null> {
    return this.sharing.links(projectId);
  }

  /** Invites an address; the backend sends the mail. */
  invite(target: Target & { readonly email: string; readonly role: string; readonly locale: string }): Promise<InviteOutcome> {
    const t: Target = 'project_id' in target ? { project_id: target.project_id } : { client_id: target.client_id };
    return this.sharing.invite(t, target.email, target.role, target.locale);
  }

  /** Accepts an invitation. On success a notification accepted by its id
   *  leaves memory, and a reload brings the newly visible rows; the outcome
   *  resolves after that reload. */
  async acceptInvite(by: { readonly token: string } | { readonly invite_id: string }): Promise<AcceptOutcome> {
    const outcome = await this.sharing.accept(by);
    if (!outcome.ok) return outcome;
    if ('invite_id' in by) this.dropNotification((n) => parseInviteId(n.payload) === by.invite_id);
    await this.reload();
    return outcome;
  }

  /** Removes a notification from memory at once and marks it read on the
   *  server in the background; that outcome is ignored. */
  dismissNotification(id: string): void {
    this.dropNotification((n) => n.id === id);
    void this.runOnline('notification.read', { id });
  }

  private dropNotification(match: (n: AppNotification) => boolean): void {
    const state = this.getState();
    if (state.status !== 'ready') return;
    const kept = state.notifications.filter((n) => !match(n));
    if (kept.length !== state.notifications.length) this.setServerData({ notifications: kept });
  }

  /** Up to 30 action-log entries of a row, newest first; null on failure. */
  async history(rowId: string): Promise<HistoryEntry[] | null> {
    const token = this.currentToken();
    if (!token) return null;
    try {
      return await this.api.history(token, rowId);
    } catch {
      return null;
    }
  }

  /** Tracked seconds per task and user of a project; null on failure. */
  async projectTimeTotals(projectId: string): Promise<TimeTotal[] | null> {
    const token = this.currentToken();
    if (!token) return null;
    try {
      return await this.api.projectTimeTotals(token, projectId);
    } catch {
      return null;
    }
  }

  /** Asks the assistant for proposals. Fails with `AiParseError` (401 when
   *  not ready or without a token, 400 for an empty or over-long text). */
  async aiParse(text: string, locale: string): Promise<AiParseAnswer> {
    const state = this.getState();
    const token = this.currentToken();
    if (state.status !== 'ready' || !token) throw new AiParseError(401);
    const trimmed = text.trim();
    if (trimmed.length < 1 || trimmed.length > AI_MAX_TEXT) throw new AiParseError(400);
    const projects = state.projects
      .filter((p) => isOpen(p))
      .slice(0, AI_MAX_PROJECTS)
      .map((p) => ({ id: p.id, name: p.name }));
    return this.api.aiParse(token, { text: trimmed, locale: locale === 'en' ? 'en' : 'de', timeZone: state.profile.timezone, projects });
  }

  protected override reset(): void {
    this.cancelReload();
    this.feed?.stop();
    this.feed = null;
    this.lastLoad = null;
    this.fullPullNeeded = false;
    super.reset();
  }

  /** Rejected mutations left the outbox: rows they inserted that nothing
   *  pending still touches are forgotten, everything is pulled again from
   *  the start so the backend's truth replaces the rejected updates, and the
   *  listeners are told (the views say so instead of letting the content
   *  change silently). */
  private rejected(rejections: readonly Rejection[]): void {
    const engine = this.engine();
    if (!engine) return;
    for (const { mutation } of rejections) {
      for (const op of mutation.ops) {
        if (op.kind === 'insert' && !engine.isPending(op.id)) engine.forget(op.table, [op.id]);
      }
    }
    this.fullPullNeeded = true;
    void this.reload();
    const refused = rejections.map(({ mutation, code }) => ({ action: mutation.action, code }));
    for (const l of [...this.rejectionListeners]) {
      try {
        l(refused);
      } catch (e) {
        this.log('Listener fehlgeschlagen', e);
      }
    }
  }

  private connectivity(online: boolean): void {
    this.setOnline(online);
  }

  private wentOnline(): void {
    const engine = this.engine();
    if (!engine) return;
    void engine.online().catch((e: unknown) => this.log('Senden fehlgeschlagen', e));
    void this.reload();
  }

  private scheduleReload(): void {
    this.cancelReload();
    this.reloadTimer = this.scheduler.setTimeout(() => {
      this.reloadTimer = null;
      void this.reload();
    }, RELOAD_RETRY_MS);
  }

  private cancelReload(): void {
    if (this.reloadTimer !== null) {
      this.scheduler.clearTimeout(this.reloadTimer);
      this.reloadTimer = null;
    }
  }

  private report(userId: string, token: string): void {
    if (this.reporting) return;
    const last = this.reported.get(userId);
    if (last !== undefined && this.now() - last < CLIENT_REPORT_EVERY_MS) return;
    this.reporting = true;
    void this.api.reportClient(token, this.version).then((ok) => {
      this.reporting = false;
      if (ok) this.reported.set(userId, this.now());
    });
  }

  private tokenFor(engine: NetSyncEngine): string | null {
    return this.session.userId() === engine.userId ? this.session.accessToken() : null;
  }

  private currentToken(): string | null {
    const engine = this.engine();
    return engine ? this.tokenFor(engine) : null;
  }

  private async optional<T>(fetch: () => Promise<T> | undefined): Promise<T | null> {
    try {
      return (await fetch()) ?? null;
    } catch {
      return null;
    }
  }
}

function parseInviteId(payload: unknown): string | null {
  return typeof payload === 'object' && payload !== null && typeof (payload as { invite_id?: unknown }).invite_id === 'string'
    ? (payload as { invite_id: string }).invite_id
    : null;
}

function defaultEvents(): ConnectivityEvents | null {
  const g = globalThis as { addEventListener?: unknown; removeEventListener?: unknown };
  return typeof g.addEventListener === 'function' && typeof g.removeEventListener === 'function' ? (globalThis as unknown as ConnectivityEvents) : null;
}

/** The fetched profile, with every field whose local write is newer (by its
 *  field clock) kept from the local row. A profile fetched while a local
 *  change was pushed and acknowledged is a stale snapshot; taking it whole
 *  would undo that change (e.g. onboarding finished right after sign-in).
 *  Per-field last-writer-wins is also how the backend merges, so the result
 *  is what the backend holds or will hold. */
export function newerOfProfiles<T extends Record<string, unknown>>(local: Readonly<Record<string, unknown>> | undefined, fetched: T): T {
  const merged: Record<string, unknown> = { ...fetched };
  const localClock = (local?.field_clock ?? {}) as Record<string, unknown>;
  const fetchedClock = (fetched.field_clock && typeof fetched.field_clock === 'object' ? fetched.field_clock : {}) as Record<string, unknown>;
  const clock: Record<string, unknown> = { ...fetchedClock };
  for (const [field, stamp] of Object.entries(localClock)) {
    if (typeof stamp !== 'string' || !local || !(field in local)) continue;
    const theirs = fetchedClock[field];
    if (typeof theirs === 'string' && theirs >= stamp) continue;
    merged[field] = local[field];
    clock[field] = stamp;
  }
  merged.field_clock = clock;
  return merged as T;
}
