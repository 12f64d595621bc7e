/** The realtime change feed: one channel "sync" over a Phoenix-style
 *  WebSocket (frames are five-element JSON arrays: join ref, message ref,
 *  topic, event, payload). A change message is only a signal: after a burst
 *  of them the callback (the controller's reload) runs once. Every successful
 *  join is a signal as well, for what changed while nobody listened.
 *
 * The client is small and hand-written so that every timer goes through the
 * injected scheduler and the WebSocket constructor is injected too (the
 * browser's own in the program; Node's in tests). */
import type { Scheduler } from '../util/scheduler';

export const REALTIME_TABLES = [
  'tasks', 'projects', 'milestones', 'lists', 'clients', 'project_members', 'client_members', 'notifications', 'time_entries', 'notes',
] as const;

export const DEBOUNCE_MS = 300;
export const HEARTBEAT_MS = 25_000;
export const REPLY_TIMEOUT_MS = 10_000;
export const RECONNECT_DELAYS_MS = [1000, 2000, 5000, 10_000] as const;
export const REJOIN_DELAYS_MS = [1000, 2000, 5000] as const;
const LAST_DELAY_MS = 10_000;

const TOPIC = 'realtime:sync';

/** What the feed needs of a WebSocket (the browser's interface). */
export interface WebSocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}
export type WebSocketFactory = new (url: string) => WebSocketLike;

export interface RealtimeOptions {
  /** Backend base URL (http or https; the socket uses ws or wss). */
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly WebSocket: WebSocketFactory;
  readonly scheduler: Scheduler;
  readonly log?: (message: string, error?: unknown) => void;
}

export interface FeedHandle {
  setToken(token: string): void;
  stop(): void;
}

type Frame = [string | null, string | null, string, string, unknown];

export function realtimeUrl(baseUrl: string, apiKey: string): string {
  const url = new URL(baseUrl.replace(/\/+$/, '') + '/realtime/v1/websocket');
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.searchParams.set('apikey', apiKey);
  url.searchParams.set('vsn', '2.0.0');
  return url.toString();
}

export function joinPayload(token: string): Record<string, unknown> {
  return {
    config: {
      broadcast: { ack: false, self: false },
      presence: { key: '', enabled: false },
      postgres_changes: REALTIME_TABLES.map((table) => ({ event: '*', schema: 'public', table })),
      private: false,
    },
    access_token: token,
  };
}

/** True when the server's bindings answer the requested ones position by position. */
export function bindingsMatch(response: unknown): boolean {
  if (typeof response !== 'object' || response === null) return false;
  const list = (response as { postgres_changes?: unknown }).postgres_changes;
  if (!Array.isArray(list) || list.length !== REALTIME_TABLES.length) return false;
  return REALTIME_TABLES.every((table, i) => {
    const b: unknown = list[i];
    if (typeof b !== 'object' || b === null) return false;
    const r = b as Record<string, unknown>;
    return r.event === '*' && r.schema === 'public' && r.table === table && (typeof r.id === 'number' || typeof r.id === 'string');
  });
}

type ChannelState = 'closed' | 'joining' | 'joined' | 'errored';

/** Opens the feed: connects, joins "sync" and calls `onChange` once per burst. */
export function startRealtime(options: RealtimeOptions, token: string, onChange: () => void): FeedHandle {
  const feed = new RealtimeFeed(options, token, onChange);
  feed.connect();
  return feed;
}

export class RealtimeFeed implements FeedHandle {
  private socket: WebSocketLike | null = null;
  private token: string;
  private stopped = false;
  private ref = 0;
  private reconnectTries = 0;
  private rejoinTries = 0;
  private channel: ChannelState = 'closed';
  private joinRef: string | null = null;
  private pendingHeartbeat: string | null = null;
  private heartbeatTimer: unknown = null;
  private reconnectTimer: unknown = null;
  private rejoinTimer: unknown = null;
  private joinTimer: unknown = null;
  private debounceTimer: unknown = null;
  /** Pushes waiting for their reply, by message ref, with their timeout timers. */
  private readonly awaiting = new Map<string, { readonly timer: unknown; readonly refused: (() => void) | undefined }>();
  private readonly log: (message: string, error?: unknown) => void;

  constructor(
    private readonly options: RealtimeOptions,
    token: string,
    private readonly onChange: () => void,
  ) {
    this.token = token;
    this.log = options.log ?? (() => {});
  }

  /** State of the channel (for tests and diagnostics). */
  get channelState(): ChannelState {
    return this.channel;
  }

  connect(): void {
    if (this.stopped) return;
    let socket: WebSocketLike;
    try {
      socket = new this.options.WebSocket(realtimeUrl(this.options.baseUrl, this.options.apiKey));
    } catch (e) {
      this.log('Realtime: Verbindung fehlgeschlagen', e);
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.reconnectTries = 0;
      this.scheduleHeartbeat(HEARTBEAT_MS, () => this.sendHeartbeat());
      this.join();
    };
    socket.onmessage = (ev) => {
      if (this.socket === socket) this.receive(ev.data);
    };
    socket.onerror = () => {};
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.lost();
    };
  }

  setToken(token: string): void {
    if (this.stopped || token === this.token) return;
    this.token = token;
    if (this.channel === 'joined' && this.joinRef) {
      // Unanswered or refused, the channel may still run on the old token
      // and stop receiving when it expires: join again, with the new token.
      this.push([this.joinRef, this.nextRef(), TOPIC, 'access_token', { access_token: token }], {
        timeout: () => this.channelFailed('Realtime: Token ohne Antwort'),
        refused: () => this.channelFailed('Realtime: Token abgelehnt'),
      });
    }
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    for (const t of [this.debounceTimer, this.heartbeatTimer, this.reconnectTimer, this.rejoinTimer, this.joinTimer]) this.clear(t);
    this.debounceTimer = this.heartbeatTimer = this.reconnectTimer = this.rejoinTimer = this.joinTimer = null;
    this.forgetReplies();
    // The socket closes right after; nothing waits for this reply.
    if (this.channel === 'joined' && this.joinRef) this.send([this.joinRef, this.nextRef(), TOPIC, 'phx_leave', {}]);
    this.channel = 'closed';
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = null;
      try {
        socket.close(1000, 'stop');
      } catch {
        // already closed
      }
    }
  }

  private nextRef(): string {
    this.ref += 1;
    return String(this.ref);
  }

  private send(frame: Frame): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== 1) return;
    try {
      socket.send(JSON.stringify(frame));
    } catch (e) {
      this.log('Realtime: Senden fehlgeschlagen', e);
    }
  }

  /** Sends a push other than the join and waits up to REPLY_TIMEOUT_MS for
   *  its reply; `timeout` runs when none came, `refused` when the reply's
   *  status is not "ok". */
  private push(frame: Frame, on: { timeout: () => void; refused?: () => void }): void {
    const ref = frame[1]!;
    const timer = this.options.scheduler.setTimeout(() => {
      this.awaiting.delete(ref);
      on.timeout();
    }, REPLY_TIMEOUT_MS);
    this.awaiting.set(ref, { timer, refused: on.refused });
    this.send(frame);
  }

  /** Settles a push's wait by the reply's ref; false when nothing waited. */
  private replied(ref: string | null, payload: unknown): boolean {
    if (ref === null) return false;
    const waiting = this.awaiting.get(ref);
    if (!waiting) return false;
    this.awaiting.delete(ref);
    this.clear(waiting.timer);
    const ok = typeof payload === 'object' && payload !== null && (payload as { status?: unknown }).status === 'ok';
    if (!ok) waiting.refused?.();
    return true;
  }

  private forgetReplies(): void {
    for (const waiting of this.awaiting.values()) this.clear(waiting.timer);
    this.awaiting.clear();
  }

  private clear(timer: unknown): void {
    if (timer !== null) this.options.scheduler.clearTimeout(timer);
  }

  private scheduleHeartbeat(ms: number, fn: () => void): void {
    this.clear(this.heartbeatTimer);
    this.heartbeatTimer = this.options.scheduler.setTimeout(() => {
      this.heartbeatTimer = null;
      fn();
    }, ms);
  }

  private sendHeartbeat(): void {
    const ref = this.nextRef();
    this.pendingHeartbeat = ref;
    // Without a reply in time the connection is considered dead; the next
    // heartbeat is scheduled when the reply arrives.
    this.push([null, ref, 'phoenix', 'heartbeat', {}], {
      timeout: () => {
        this.log('Realtime: Herzschlag ohne Antwort');
        this.dropConnection();
      },
    });
  }

  private dropConnection(): void {
    const socket = this.socket;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = null;
      try {
        socket.close(1000, 'heartbeat timeout');
      } catch {
        // already closed
      }
    }
    this.lost();
  }

  /** The connection is gone: stop the channel's timers and reconnect later. */
  private lost(): void {
    this.socket = null;
    this.pendingHeartbeat = null;
    this.forgetReplies();
    for (const t of [this.heartbeatTimer, this.rejoinTimer, this.joinTimer]) this.clear(t);
    this.heartbeatTimer = this.rejoinTimer = this.joinTimer = null;
    if (this.channel !== 'closed') this.channel = 'errored';
    this.joinRef = null;
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    this.clear(this.reconnectTimer);
    const delay = RECONNECT_DELAYS_MS[this.reconnectTries] ?? LAST_DELAY_MS;
    this.reconnectTries += 1;
    this.reconnectTimer = this.options.scheduler.setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, delay);
  }

  private join(): void {
    if (this.stopped) return;
    const ref = this.nextRef();
    this.joinRef = ref;
    this.channel = 'joining';
    this.send([ref, ref, TOPIC, 'phx_join', joinPayload(this.token)]);
    this.clear(this.joinTimer);
    this.joinTimer = this.options.scheduler.setTimeout(() => {
      this.joinTimer = null;
      if (this.channel === 'joining' && this.joinRef === ref) this.channelFailed('Realtime: Beitritt ohne Antwort');
    }, REPLY_TIMEOUT_MS);
  }

  private channelFailed(message: string, leave = false): void {
    this.log(message);
    // The channel counts as errored either way; an unanswered leave only gets noted.
    if (leave && this.joinRef) this.push([this.joinRef, this.nextRef(), TOPIC, 'phx_leave', {}], { timeout: () => this.log('Realtime: Verlassen ohne Antwort') });
    this.channel = 'errored';
    this.joinRef = null;
    this.clear(this.joinTimer);
    this.joinTimer = null;
    if (this.stopped || !this.socket) return;
    this.clear(this.rejoinTimer);
    const delay = REJOIN_DELAYS_MS[this.rejoinTries] ?? LAST_DELAY_MS;
    this.rejoinTries += 1;
    this.rejoinTimer = this.options.scheduler.setTimeout(() => {
      this.rejoinTimer = null;
      if (this.socket && this.socket.readyState === 1) this.join();
    }, delay);
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let frame: unknown;
    try {
      frame = JSON.parse(data);
    } catch {
      return;
    }
    if (!Array.isArray(frame) || frame.length !== 5) return;
    const [joinRef, ref, topic, event, payload] = frame as Frame;
    if (event === 'phx_reply' && this.replied(ref, payload)) {
      // A reply to a push other than the join: only the heartbeat's moves on.
      if (topic === 'phoenix' && ref === this.pendingHeartbeat) {
        this.pendingHeartbeat = null;
        this.scheduleHeartbeat(HEARTBEAT_MS, () => this.sendHeartbeat());
      }
      return;
    }
    if (topic === 'phoenix') return;
    if (topic !== TOPIC) return;
    switch (event) {
      case 'phx_reply': {
        if (this.channel !== 'joining' || ref !== this.joinRef) return;
        const p = payload as { status?: unknown; response?: unknown } | null;
        if (!p || p.status !== 'ok') return this.channelFailed('Realtime: Beitritt abgelehnt');
        if (!bindingsMatch(p.response)) return this.channelFailed('Realtime: Bindungen passen nicht', true);
        this.clear(this.joinTimer);
        this.joinTimer = null;
        this.channel = 'joined';
        this.rejoinTries = 0;
        // Nothing was announced before this join: not the changes committed
        // between the reload that started the feed and the join, nor those
        // of a time without connection or channel. One signal covers them.
        this.changed();
        return;
      }
      case 'phx_error':
        if (joinRef === this.joinRef) this.channelFailed('Realtime: Kanalfehler');
        return;
      case 'phx_close':
        if (joinRef === this.joinRef) this.channelFailed('Realtime: Kanal geschlossen');
        return;
      case 'postgres_changes':
        this.changed();
        return;
      default:
        return;
    }
  }

  /** (Re)starts the debounce: one callback 300 ms after the last change. */
  private changed(): void {
    if (this.stopped) return;
    this.clear(this.debounceTimer);
    this.debounceTimer = this.options.scheduler.setTimeout(() => {
      this.debounceTimer = null;
      if (this.stopped) return;
      try {
        this.onChange();
      } catch (e) {
        this.log('Realtime: Rückruf fehlgeschlagen', e);
      }
    }, DEBOUNCE_MS);
  }
}
