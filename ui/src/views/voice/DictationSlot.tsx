/** The dictation slot of a text field's input row: nothing where the host
 *  offers no speech recognition, else the `DictationControl`, whose code is
 *  loaded the first time a slot is shown.
 *
 *  The row hands its key presses to `dictationKeyDown` in the capture phase,
 *  so Ctrl/Meta+M, and Escape and Enter during a session, reach the control
 *  before any other handler. */
import { lazy, Suspense, type KeyboardEvent, type MutableRefObject } from 'react';
import type { DictationControlProps, DictationHandle } from './DictationControl';
import { useVoice } from './VoiceContext';

const DictationControl = lazy(() => import('./DictationControl'));

export type { DictationHandle };
export type DictationSlotProps = Omit<DictationControlProps, 'voice'>;

export function DictationSlot(props: DictationSlotProps) {
  const voice = useVoice();
  if (!voice?.host) return null;
  return (
    <Suspense fallback={null}>
      <DictationControl {...props} voice={voice} />
    </Suspense>
  );
}

/** The input row's capture-phase key handler. */
export function dictationKeyDown(handle: MutableRefObject<DictationHandle | null>, e: KeyboardEvent): void {
  const h = handle.current;
  if (!h || e.nativeEvent.isComposing) return;
  if (h.onKey(e.key, { ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey, shift: e.shiftKey })) {
    e.preventDefault();
    e.stopPropagation();
  }
}
