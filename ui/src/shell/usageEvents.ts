/** Anonymous usage events: a closed catalogue, sent only with consent, in
 * batches 5 s after the first queued event, at most 100 waiting.
 *
 * The sender and the scheduler are injected; the transport is the
 * deployment's choice and never raises into the UI. */

export type UsageValue = string | number | boolean;

export interface UsageEvent {
  name: string;
  props: Record<string, UsageValue>;
}

const oneOf = (...values: string[]) => (v: unknown) => typeof v === 'string' && values.includes(v);

/** Event name → exact property rules (no extra or missing properties). */
const CATALOGUE: Record<string, Record<string, (v: unknown) => boolean>> = {
  app_opened: {},
  panel_opened: { source: oneOf('click', 'hotkey', 'hover', 'tray', 'other') },
  task_created: { source: oneOf('manual', 'command', 'ai', 'google', 'meeting', 'mail') },
  task_completed: {},
  project_created: { template: oneOf('empty', 'client', 'launch') },
  list_created: {},
  command_used: { type: oneOf('createTask', 'createProject', 'list', 'project', 'task', 'ai') },
  ai_parse_confirmed: { count: (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 50 },
  ai_parse_rejected: {},
  voice_input_used: {},
  google_connected: {},
  share_link_created: {},
};

/** Whether an event is in the closed catalogue with exactly matching properties. */
export function isKnownEvent(name: string, props: Record<string, unknown>): boolean {
  const rules = Object.prototype.hasOwnProperty.call(CATALOGUE, name) ? CATALOGUE[name] : undefined;
  if (!rules) return false;
  const keys = Object.keys(props);
  return keys.length === Object.keys(rules).length && keys.every((k) => Object.prototype.hasOwnProperty.call(rules, k) && rules[k]!(props[k]));
}

/** The usage event a dispatched action stands for, if any. */
export function eventForAction(action: string, input: Readonly<Record<string, unknown>>): UsageEvent | null {
  switch (action) {
    case 'task.create':
      return { name: 'task_created', props: { source: typeof input.source === 'string' ? input.source : 'manual' } };
    case 'task.complete':
      return { name: 'task_completed', props: {} };
    case 'task.update': {
      const patch = (input.patch ?? input) as Record<string, unknown>;
      return patch.status === 'done' ? { name: 'task_completed', props: {} } : null;
    }
    case 'project.create':
      return { name: 'project_created', props: { template: typeof input.template === 'string' ? input.template : 'empty' } };
    case 'list.create':
      return { name: 'list_created', props: {} };
    case 'share.create':
      return { name: 'share_link_created', props: {} };
    default:
      return null;
  }
}

export interface UsageScheduler {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const BATCH_DELAY_MS = 5000;
export const QUEUE_LIMIT = 100;

export class UsageEvents {
  private queue: UsageEvent[] = [];
  private timer: unknown = null;
  private consent = false;
  private sending = false;
  /** Events of the game view, which keeps its own catalogue. */
  private readonly extra = new Set<string>();

  constructor(
    private readonly send: (events: UsageEvent[], anonymousId: string) => Promise<void>,
    private readonly anonymousId: { get(): string; forget(): void },
    private readonly scheduler: UsageScheduler,
  ) {}

  /** Lets a view add its own events (no properties checked beyond being plain values). */
  allow(name: string): void {
    this.extra.add(name);
  }

  setConsent(consent: boolean): void {
    if (consent === this.consent) return;
    this.consent = consent;
    if (!consent) {
      this.queue = [];
      if (this.timer !== null) this.scheduler.clearTimeout(this.timer);
      this.timer = null;
      this.anonymousId.forget();
    }
  }

  /** Queues an event; dropped without consent or when not in the catalogue. */
  record(name: string, props: Record<string, UsageValue> = {}): void {
    if (!this.consent) return;
    if (!isKnownEvent(name, props) && !this.extra.has(name)) return;
    this.enqueue([{ name, props }]);
  }

  pending(): readonly UsageEvent[] {
    return this.queue;
  }

  private enqueue(events: UsageEvent[]): void {
    this.queue.push(...events);
    if (this.queue.length > QUEUE_LIMIT) this.queue.splice(0, this.queue.length - QUEUE_LIMIT);
    if (this.timer === null && this.queue.length > 0) {
      this.timer = this.scheduler.setTimeout(() => void this.flush(), BATCH_DELAY_MS);
    }
  }

  private async flush(): Promise<void> {
    this.timer = null;
    if (this.sending || !this.consent || this.queue.length === 0) return;
    const batch = this.queue;
    this.queue = [];
    this.sending = true;
    try {
      await this.send(batch, this.anonymousId.get());
    } catch {
      // A failed batch goes back in front of newer events, within the limit.
      if (this.consent) {
        this.queue = [...batch, ...this.queue].slice(-QUEUE_LIMIT);
      }
    } finally {
      this.sending = false;
      if (this.consent && this.queue.length > 0 && this.timer === null) {
        this.timer = this.scheduler.setTimeout(() => void this.flush(), BATCH_DELAY_MS);
      }
    }
  }
}

/** The anonymous id kept in "tk-analytics-id". */
export function storedAnonymousId(storage: Storage | null): { get(): string; forget(): void } {
  const KEY = 'tk-analytics-id';
  return {
    get() {
      let id = storage?.getItem(KEY) ?? null;
      if (!id) {
        id = crypto.randomUUID();
        try {
          storage?.setItem(KEY, id);
        } catch {
          // Without storage the id lasts for this run only.
        }
      }
      return id;
    },
    forget() {
      try {
        storage?.removeItem(KEY);
      } catch {
        // Nothing stored.
      }
    },
  };
}
