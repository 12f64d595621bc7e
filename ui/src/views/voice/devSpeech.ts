/** Development only: speech recognition for a plain browser page, scripted
 *  from the page itself, so dictation can be tried and shown without a host.
 *
 *  Enabled by the page address's `speech=dev` (see main.tsx). It answers
 *  `speech_start` at once, unless a `hold` came first, and is driven by
 *  `tovira:speech` window events whose `detail` is one of:
 *    { hold: true }            the next start waits
 *    { started: true }         a held start answers (listening)
 *    { fail: code }            a held start fails with `code`
 *    { partial: text }         a running transcript of the current session
 *    { end: text, error? }     the current session ends
 *  `speech_stop` ends the session with the last transcript, as a recogniser
 *  does when it is stopped. */
import type { HostBridge } from '../../shell/hostBridge';

type Speech = Pick<HostBridge, 'speechSupported' | 'speechStart' | 'speechStop' | 'speechCancel'>;

export function withDevSpeech<B extends HostBridge>(bridge: B, target: Window = window): B {
  let current: number | null = null;
  let transcript = '';
  let hold = false;
  let held: { resolve(): void; reject(code: string): void } | null = null;
  const end = (text: string, error: string | null) => {
    if (current === null) return;
    const session = current;
    current = null;
    void bridge.emit('speech:end', { session, text, error });
  };
  target.addEventListener('tovira:speech', (e) => {
    const d = (e as CustomEvent<Record<string, unknown>>).detail ?? {};
    if (d.hold === true) hold = true;
    if (d.started === true && held) {
      held.resolve();
      held = null;
    }
    if (typeof d.fail === 'string' && held) {
      held.reject(d.fail);
      held = null;
      current = null;
    }
    if (typeof d.partial === 'string' && current !== null) {
      transcript = d.partial;
      void bridge.emit('speech:partial', { session: current, text: d.partial });
    }
    if (typeof d.end === 'string') end(d.end, typeof d.error === 'string' ? d.error : null);
  });
  const speech: Speech = {
    speechSupported: () => Promise.resolve(true),
    speechStart: (session) => {
      current = session;
      transcript = '';
      if (!hold) return Promise.resolve();
      hold = false;
      return new Promise<void>((resolve, reject) => {
        held = { resolve, reject };
      });
    },
    speechStop: (session) => {
      if (session === current) end(transcript, transcript.trim() ? null : 'no_speech');
      return Promise.resolve();
    },
    speechCancel: (session) => {
      if (session === current) current = null;
      return Promise.resolve();
    },
  };
  return Object.assign(Object.create(Object.getPrototypeOf(bridge) as object) as B, bridge, speech);
}
