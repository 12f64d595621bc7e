/** One dictation control's sessions against the host's speech recognition.
 *
 *  Contract: at most one current session per instance; session numbers come
 *  from one counter for the whole page and are never reused, so events of an
 *  old session (late `speech:end`, a slow `speech_start` answer) are told
 *  apart by number and ignored. Every asynchronous step checks that its
 *  session is still the current one before it changes anything. */
import {
  dictationReducer,
  errorCodeOf,
  IDLE,
  insertDictated,
  isActive,
  type DictationEvent,
  type DictationPhase,
} from './dictationPhase';

export type Unlisten = () => void;

/** The host's speech commands and events, as the control uses them. */
export interface SpeechHost {
  start(session: number, language: string): Promise<unknown>;
  stop(session: number): Promise<unknown>;
  cancel(session: number): Promise<unknown>;
  listen(event: 'speech:partial' | 'speech:end', handler: (payload: unknown) => void): Promise<Unlisten>;
}

export interface DictationState {
  readonly phase: DictationPhase;
  /** Text was handed to the field by the last session. */
  readonly inserted: boolean;
}

export interface DictationOptions {
  readonly host: SpeechHost;
  /** The recogniser language for a new session ("de" or "en"). */
  readonly language: () => string;
  /** Hands recognised (non-blank) text to the field. */
  readonly insert: (text: string) => void;
}

let lastSession = 0;
/** The next session number of this page (starting at 1). */
export function nextSessionNumber(): number {
  lastSession += 1;
  return lastSession;
}

interface SpeechPayload {
  readonly session: number;
  readonly text: string;
  readonly error: unknown;
}
function payloadOf(value: unknown): SpeechPayload | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.session !== 'number') return null;
  return { session: v.session, text: typeof v.text === 'string' ? v.text : '', error: v.error ?? null };
}

const ignore = () => undefined;

export class DictationSession {
  private state: DictationState = { phase: IDLE, inserted: false };
  private readonly listeners = new Set<() => void>();
  private current: number | null = null;
  private unlisten: Unlisten[] = [];

  constructor(private readonly options: DictationOptions) {}

  getState = (): DictationState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The microphone button and Ctrl+M: listening → stop, starting → cancel,
   *  idle or error → start (when `mayStart` agrees), stopping → nothing. */
  toggle(mayStart: () => boolean = () => true): void {
    const { phase } = this.state;
    if (phase.name === 'listening') this.stop();
    else if (phase.name === 'starting') this.cancel();
    else if (phase.name === 'idle' || phase.name === 'error') {
      if (mayStart()) void this.start();
    }
  }

  /** Starts a new session (only from idle or error). */
  async start(): Promise<void> {
    if (isActive(this.state.phase)) return;
    const session = nextSessionNumber();
    this.current = session;
    this.apply({ type: 'start', session }, false);
    const { host } = this.options;
    const subscriptions = [
      host.listen('speech:partial', (p) => this.onPartial(p)),
      host.listen('speech:end', (p) => this.onEnd(p)),
    ];
    let unlisten: Unlisten[];
    try {
      unlisten = await Promise.all(subscriptions);
    } catch {
      // Whatever did subscribe is undone; the session ends as failed.
      for (const s of subscriptions) s.then((u) => u(), ignore);
      if (this.current === session) this.finish(session, { type: 'end', error: 'unknown' });
      return;
    }
    if (this.current !== session) {
      for (const u of unlisten) u();
      return;
    }
    this.unlisten = unlisten;
    try {
      await host.start(session, this.options.language());
      if (this.current === session) this.apply({ type: 'started', session });
    } catch (error) {
      if (this.current === session) this.finish(session, { type: 'end', error: errorCodeOf(error) });
    }
  }

  /** Asks the host to end the listening session; the text follows in `speech:end`. */
  stop(): void {
    const { phase } = this.state;
    if (phase.name !== 'listening' || this.current !== phase.session) return;
    this.apply({ type: 'stop' });
    this.options.host.stop(phase.session).catch(ignore);
  }

  /** Drops the current session: nothing is inserted and no end is awaited. */
  cancel(): void {
    const session = this.current;
    if (session === null) return;
    this.finish(session, { type: 'cancel' });
    this.options.host.cancel(session).catch(ignore);
  }

  dismiss(): void {
    this.apply({ type: 'dismiss' });
  }

  /** The control is going away: a current session is cancelled at the host. */
  dispose(): void {
    this.cancel();
    this.listeners.clear();
  }

  private onPartial(value: unknown): void {
    const p = payloadOf(value);
    if (!p || p.session !== this.current) return;
    this.apply({ type: 'partial', session: p.session, text: p.text });
  }

  private onEnd(value: unknown): void {
    const p = payloadOf(value);
    if (!p || p.session !== this.current) return;
    const error = p.error === null ? null : errorCodeOf(p.error);
    let inserted = false;
    if (!error && insertDictated('', p.text) !== null) {
      this.options.insert(p.text);
      inserted = true;
    }
    this.finish(p.session, { type: 'end', error }, inserted);
  }

  /** Ends `session` as current: subscriptions undone, then the event applied. */
  private finish(session: number, event: DictationEvent, inserted = false): void {
    if (this.current !== session) return;
    this.current = null;
    const unlisten = this.unlisten;
    this.unlisten = [];
    for (const u of unlisten) u();
    this.apply(event, inserted);
  }

  private apply(event: DictationEvent, inserted = this.state.inserted): void {
    const phase = dictationReducer(this.state.phase, event);
    if (phase === this.state.phase && inserted === this.state.inserted) return;
    this.state = { phase, inserted };
    for (const l of [...this.listeners]) l();
  }
}
