/** The dictation phase machine and the small rules around it: the error
 *  codes the host may report, the settings page for each, the language sent
 *  to the recogniser and how recognised text joins the field's text. Pure;
 *  the session logic lives in `dictationSession.ts`. */

export const SPEECH_ERROR_CODES = [
  'privacy',
  'microphone',
  'no_microphone',
  'language',
  'network',
  'no_speech',
  'unsupported',
  'unknown',
] as const;
export type SpeechErrorCode = (typeof SPEECH_ERROR_CODES)[number];

/** Any other value, and a failure that carries no known code, is "unknown". */
export function errorCodeOf(value: unknown): SpeechErrorCode {
  return typeof value === 'string' && (SPEECH_ERROR_CODES as readonly string[]).includes(value) ? (value as SpeechErrorCode) : 'unknown';
}

/** The operating system's settings page that can fix an error, where there is one. */
export const SETTINGS_PAGES: Partial<Record<SpeechErrorCode, string>> = {
  privacy: 'ms-settings:privacy-speech',
  microphone: 'ms-settings:privacy-microphone',
  language: 'ms-settings:speech',
};

/** The recogniser's language: "en" for an English UI, "de" for every other. */
export function speechLanguage(uiLanguage: string): 'de' | 'en' {
  return uiLanguage.startsWith('en') ? 'en' : 'de';
}

export type DictationPhase =
  | { readonly name: 'idle' }
  | { readonly name: 'starting'; readonly session: number }
  | { readonly name: 'listening'; readonly session: number; readonly partial: string }
  | { readonly name: 'stopping'; readonly session: number; readonly partial: string }
  | { readonly name: 'error'; readonly code: SpeechErrorCode };

export type DictationEvent =
  | { readonly type: 'start'; readonly session: number }
  | { readonly type: 'started'; readonly session: number }
  | { readonly type: 'partial'; readonly session: number; readonly text: string }
  | { readonly type: 'stop' }
  | { readonly type: 'cancel' }
  /** The end of the current session; the session logic has already checked its number. */
  | { readonly type: 'end'; readonly error: SpeechErrorCode | null }
  | { readonly type: 'dismiss' };

export const IDLE: DictationPhase = { name: 'idle' };

/** Whether a session is under way (starting, listening or stopping). */
export function isActive(phase: DictationPhase): phase is Extract<DictationPhase, { session: number }> {
  return phase.name === 'starting' || phase.name === 'listening' || phase.name === 'stopping';
}

/** One step of the machine; events the table does not list leave the phase as it is. */
export function dictationReducer(phase: DictationPhase, event: DictationEvent): DictationPhase {
  switch (event.type) {
    case 'start':
      return phase.name === 'idle' || phase.name === 'error' ? { name: 'starting', session: event.session } : phase;
    case 'started':
      return phase.name === 'starting' && phase.session === event.session
        ? { name: 'listening', session: event.session, partial: '' }
        : phase;
    case 'partial':
      if (!isActive(phase) || phase.session !== event.session) return phase;
      return phase.name === 'stopping'
        ? { name: 'stopping', session: phase.session, partial: event.text }
        : { name: 'listening', session: phase.session, partial: event.text };
    case 'stop':
      if (phase.name === 'listening') return { name: 'stopping', session: phase.session, partial: phase.partial };
      if (phase.name === 'starting') return IDLE;
      return phase;
    case 'cancel':
      return isActive(phase) ? IDLE : phase;
    case 'end':
      return event.error ? { name: 'error', code: event.error } : IDLE;
    case 'dismiss':
      return phase.name === 'error' ? IDLE : phase;
  }
}

/** The field's text after dictation: the recognised text with whitespace runs
 *  collapsed and trimmed, appended with one space to the field's text (its
 *  trailing whitespace removed), or the whole text of an empty field. Null
 *  when nothing was recognised, so the field stays as it is. */
export function insertDictated(field: string, recognised: string): string | null {
  const words = recognised.replace(/\s+/gu, ' ').trim();
  if (!words) return null;
  const before = field.replace(/\s+$/u, '');
  return before ? `${before} ${words}` : words;
}
