/** Connecting an account from the settings: ask for the connection page,
 *  open it when its address passes the opener's rules, then re-read the
 *  connections every 5 s (at most 60 times) until the expected change
 *  shows. Runs on an injected scheduler; `stop` ends polling (settings closed). */
import type { Scheduler } from '../util/scheduler';
import type { Connection } from '../controller/serverData';
import type { Provider } from './api';

export const POLL_EVERY_MS = 5000;
export const POLL_MAX = 60;

export type FlowPhase = 'idle' | 'opening' | 'opened' | 'failed';

export interface FlowState {
  readonly phase: FlowPhase;
  readonly provider: Provider | null;
  /** A Microsoft blocks consent is pending. */
  readonly blocks: boolean;
}

export interface ConnectFlowDeps {
  connectUrl(locale: string, provider: Provider, options: { blocksFor?: string }): Promise<string>;
  /** Whether the address may be opened (https or development loopback, on the allow-list). */
  allowed(url: string): boolean;
  open(url: string): Promise<void> | void;
  /** Re-reads the connections (the data controller's refresh) and answers the current list. */
  refresh(): Promise<readonly Connection[]>;
  connections(): readonly Connection[];
  scheduler: Scheduler;
  onChange(state: FlowState): void;
}

export class ConnectFlow {
  private state: FlowState = { phase: 'idle', provider: null, blocks: false };
  private timer: unknown = null;
  private run = 0;

  constructor(private readonly deps: ConnectFlowDeps) {}

  get current(): FlowState {
    return this.state;
  }

  /** Starts (or restarts) the flow for `provider`; with `blocksFor` a
   *  blocks consent for that connection. */
  async start(provider: Provider, locale: string, blocksFor?: string): Promise<void> {
    this.stopTimer();
    const run = ++this.run;
    const before = this.deps.connections().filter((c) => c.provider === provider).length;
    const blocks = blocksFor !== undefined;
    this.set({ phase: 'opening', provider, blocks });
    try {
      const url = await this.deps.connectUrl(locale, provider, blocksFor ? { blocksFor } : {});
      if (run !== this.run) return;
      if (!this.deps.allowed(url)) throw new Error('address refused');
      await this.deps.open(url);
      if (run !== this.run) return;
    } catch {
      if (run === this.run) this.set({ phase: 'failed', provider, blocks: false });
      return;
    }
    this.set({ phase: 'opened', provider, blocks });
    const done = (list: readonly Connection[]) =>
      blocks ? list.some((c) => c.provider === 'microsoft' && c.blocks_target) : list.filter((c) => c.provider === provider).length > before;
    let tries = 0;
    const tick = async () => {
      this.timer = null;
      tries++;
      const list = await this.deps.refresh();
      if (run !== this.run) return;
      if (done(list)) {
        this.set({ phase: 'idle', provider: null, blocks: false });
        return;
      }
      if (tries >= POLL_MAX) {
        this.set({ phase: 'idle', provider: null, blocks: false });
        return;
      }
      this.timer = this.deps.scheduler.setTimeout(() => void tick(), POLL_EVERY_MS);
    };
    this.timer = this.deps.scheduler.setTimeout(() => void tick(), POLL_EVERY_MS);
  }

  /** Ends polling and forgets the flow. */
  stop(): void {
    this.run++;
    this.stopTimer();
    this.state = { phase: 'idle', provider: null, blocks: false };
  }

  private stopTimer(): void {
    if (this.timer !== null) this.deps.scheduler.clearTimeout(this.timer);
    this.timer = null;
  }

  private set(s: FlowState): void {
    this.state = s;
    this.deps.onChange(s);
  }
}
