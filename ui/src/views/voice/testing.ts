/** A scripted stand-in for the host's speech recognition: records every
 *  command, lets the test settle `speech_start`, and delivers events to the
 *  handlers that are subscribed at that moment. */
import type { SpeechHost, Unlisten } from './dictationSession';

export interface PendingStart {
  readonly session: number;
  readonly language: string;
  resolve(): void;
  reject(error: unknown): void;
}

export class FakeSpeechHost implements SpeechHost {
  /** Every command in order, as `[name, session]`. */
  readonly calls: [string, number][] = [];
  readonly starts: PendingStart[] = [];
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  /** When set, subscribing fails with this error. */
  listenError: unknown = null;

  start(session: number, language: string): Promise<unknown> {
    this.calls.push(['speech_start', session]);
    return new Promise((resolve, reject) => {
      this.starts.push({ session, language, resolve: () => resolve(null), reject });
    });
  }
  stop(session: number): Promise<unknown> {
    this.calls.push(['speech_stop', session]);
    return Promise.resolve(null);
  }
  cancel(session: number): Promise<unknown> {
    this.calls.push(['speech_cancel', session]);
    return Promise.resolve(null);
  }
  listen(event: 'speech:partial' | 'speech:end', handler: (payload: unknown) => void): Promise<Unlisten> {
    if (this.listenError !== null) return Promise.reject(this.listenError);
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => void set.delete(handler));
  }

  /** Sends a host event to the current subscribers. */
  emit(event: 'speech:partial' | 'speech:end', payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }
  subscribers(event: 'speech:partial' | 'speech:end'): number {
    return this.handlers.get(event)?.size ?? 0;
  }
  lastStart(): PendingStart {
    const s = this.starts.at(-1);
    if (!s) throw new Error('speech_start was not called');
    return s;
  }
  /** The command names in order. */
  commands(): string[] {
    return this.calls.map(([name]) => name);
  }
}
