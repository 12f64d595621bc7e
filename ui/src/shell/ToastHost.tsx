import { useSyncExternalStore } from 'react';
import { Toast, ToastRegion } from '../kit/Toast';
import type { ToastController } from './toasts';

/** Renders the shell's current toast inside the polite live region. */
export function ToastHost({ toasts }: { toasts: ToastController }) {
  const state = useSyncExternalStore((l) => toasts.subscribe(l), () => toasts.getState());
  return (
    <ToastRegion>
      {state && (
        <Toast
          key={state.id}
          message={state.message}
          {...(state.tone ? { tone: state.tone } : {})}
          onClose={() => toasts.close()}
          onUndo={state.canUndo ? () => toasts.undoCurrent() : undefined}
        />
      )}
    </ToastRegion>
  );
}
