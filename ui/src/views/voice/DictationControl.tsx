/** `DictationControl`: the microphone button beside a text field and the
 *  status area below it. Runs one dictation session at a time (see
 *  `DictationSession`) and appends what was recognised to the field.
 *
 *  Loaded on first use through `DictationSlot`; the default export is the
 *  component. */
import { Mic } from 'lucide-react';
import { useEffect, useMemo, useRef, useSyncExternalStore, type MutableRefObject } from 'react';
import { Button } from '../../kit/Button';
import { useTexts } from '../../texts/TextProvider';
import { insertDictated, isActive, SETTINGS_PAGES, speechLanguage } from './dictationPhase';
import { DictationSession } from './dictationSession';
import type { Voice } from './VoiceContext';
import './dictation.css';

export interface KeyModifiers {
  readonly ctrl: boolean;
  readonly meta: boolean;
  readonly alt: boolean;
  readonly shift: boolean;
}

/** What the host component may ask of a mounted control. */
export interface DictationHandle {
  /** Handles a key of the input row; true when it was taken (not to be passed on). */
  onKey(key: string, mods: KeyModifiers): boolean;
  /** A session is starting, listening or stopping. */
  active(): boolean;
  cancel(): void;
}

export interface DictationControlProps {
  readonly voice: Voice;
  /** Only selects the hint after an insertion: Enter (command bar) or Ctrl+Enter (composer). */
  readonly sendMode: 'enter' | 'ctrlEnter';
  readonly getText: () => string;
  readonly setText: (text: string) => void;
  readonly focusField: () => void;
  /** Asked before a session starts; false refuses (the host component shows why). */
  readonly mayStart: () => boolean;
  /** A notice of the host component shown in the problem line ("offline"). */
  readonly notice?: 'offline' | null;
  readonly onDismissNotice?: () => void;
  /** Whether the status area is shown (the command bar shows it in AI mode only). */
  readonly showStatus?: boolean;
  readonly handle: MutableRefObject<DictationHandle | null>;
  readonly size?: 'sm' | 'md';
}

export default function DictationControl(props: DictationControlProps) {
  const { t, language } = useTexts();
  const { voice, sendMode, notice = null, onDismissNotice, showStatus = true, handle, size = 'md' } = props;
  const latest = useRef({ props, language });
  latest.current = { props, language };
  const host = voice.host;

  const session = useMemo(
    () =>
      host &&
      new DictationSession({
        host,
        language: () => speechLanguage(latest.current.language),
        insert: (text) => {
          const p = latest.current.props;
          const next = insertDictated(p.getText(), text);
          if (next === null) return;
          p.setText(next);
          p.focusField();
          p.voice.record('voice_input_used');
        },
      }),
    [host],
  );
  useEffect(() => () => session?.dispose(), [session]);
  const subscribe = useMemo(() => session?.subscribe ?? (() => () => undefined), [session]);
  const state = useSyncExternalStore(subscribe, () => session?.getState() ?? null);

  useEffect(() => {
    if (!session) return;
    const toggle = () => session.toggle(() => latest.current.props.mayStart());
    handle.current = {
      onKey: (key, mods) => {
        if ((key === 'm' || key === 'M') && (mods.ctrl || mods.meta) && !mods.alt) {
          toggle();
          return true;
        }
        if (!isActive(session.getState().phase)) return false;
        if (key === 'Escape') {
          session.cancel();
          return true;
        }
        if (key === 'Enter') {
          toggle();
          return true;
        }
        return false;
      },
      active: () => isActive(session.getState().phase),
      cancel: () => session.cancel(),
    };
    return () => {
      handle.current = null;
    };
  }, [session, handle]);

  if (!session || !state) return null;
  const { phase, inserted } = state;
  const active = isActive(phase);

  let live: string | null = null;
  if (phase.name === 'starting') live = t('voice.starting');
  else if (phase.name === 'listening') live = t('voice.listening');
  else if (phase.name === 'stopping') live = t('voice.stopping');
  else if (phase.name === 'idle' && inserted) live = t(`voice.inserted.${sendMode}`);
  const partial = (phase.name === 'listening' || phase.name === 'stopping') && phase.partial ? phase.partial : null;
  const settingsPage = phase.name === 'error' ? SETTINGS_PAGES[phase.code] : undefined;
  const problem = phase.name === 'error' ? t(`voice.error.${phase.code}`) : notice === 'offline' ? t('command.ai.offline') : null;

  return (
    <>
      <Button
        className="tk-dictation-button"
        variant={active ? 'primary' : 'ghost'}
        size={size}
        icon={<Mic size={16} />}
        aria-pressed={active}
        aria-label={t(active ? 'voice.stop' : 'voice.start')}
        title={t(active ? 'voice.stop' : 'voice.start')}
        data-phase={phase.name}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => session.toggle(() => latest.current.props.mayStart())}
      />
      {showStatus && (live || partial || problem) && (
        <div className="tk-dictation-status" data-phase={phase.name}>
          {live && (
            <p className="tk-dictation-live" role="status" aria-live="polite">
              {active && <span className="tk-pulse" aria-hidden="true" />}
              {live}
            </p>
          )}
          {partial && <p className="tk-dictation-partial">{t('voice.partial', { text: partial })}</p>}
          {problem && (
            <div className="tk-dictation-problem" role="alert">
              <p>{problem}</p>
              <div className="tk-dictation-problem-actions">
                {settingsPage && (
                  <Button variant="secondary" size="sm" onClick={() => voice.openUrl(settingsPage)}>
                    {t('voice.settings')}
                  </Button>
                )}
                <Button
                  variant="ghost"
                  size="sm"
                  onClick={() => {
                    if (phase.name === 'error') session.dismiss();
                    else onDismissNotice?.();
                  }}
                >
                  {t('common.close')}
                </Button>
              </div>
            </div>
          )}
        </div>
      )}
    </>
  );
}
