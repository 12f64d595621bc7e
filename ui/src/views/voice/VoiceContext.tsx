/** What dictation needs from the panel: the host's speech recognition (null
 *  where the host does not offer it, and outside the host), the usage event
 *  recorder and the address opener. The panel shell provides it once; text
 *  fields with a dictation slot read it. */
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { SpeechHost } from './dictationSession';

export interface Voice {
  readonly host: SpeechHost | null;
  readonly record: (name: 'voice_input_used') => void;
  readonly openUrl: (url: string) => void;
}

const VoiceContext = createContext<Voice | null>(null);

type SpeechBridge = Pick<HostBridge, 'listen' | 'speechSupported' | 'speechStart' | 'speechStop' | 'speechCancel' | 'openUrl'>;

/** The bridge's speech operations as the dictation control uses them. */
export function speechHostOf(bridge: SpeechBridge): SpeechHost {
  return {
    start: (session, language) => bridge.speechStart(session, language),
    stop: (session) => bridge.speechStop(session),
    cancel: (session) => bridge.speechCancel(session),
    listen: (event, handler) => bridge.listen(event, handler),
  };
}

/** Offers dictation when the host reports that it can recognise speech. */
export function VoiceProvider({ bridge, record, children }: { bridge: SpeechBridge; record: Voice['record']; children: ReactNode }) {
  const [supported, setSupported] = useState(false);
  useEffect(() => {
    let alive = true;
    bridge.speechSupported().then(
      (yes) => alive && setSupported(yes),
      () => alive && setSupported(false),
    );
    return () => {
      alive = false;
    };
  }, [bridge]);
  const voice = useMemo<Voice>(
    () => ({
      host: supported ? speechHostOf(bridge) : null,
      record,
      openUrl: (url) => void bridge.openUrl(url).catch(() => undefined),
    }),
    [supported, bridge, record],
  );
  return <VoiceContext.Provider value={voice}>{children}</VoiceContext.Provider>;
}

/** Provides a fixed voice environment (tests, galleries). */
export const VoiceContextProvider = VoiceContext.Provider;

/** The panel's voice environment; null outside a provider. */
export function useVoice(): Voice | null {
  return useContext(VoiceContext);
}
