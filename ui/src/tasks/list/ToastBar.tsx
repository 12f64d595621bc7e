/** The view's toast ("tk-toast", tone success) in a polite live region: the
 *  message, a close button and, unless the reported mutation is itself an
 *  undo, "Rückgängig". */
import { Toast, ToastRegion } from '../../kit/Toast';
import type { ToastRecord } from './useViewToast';

export interface ToastBarProps {
  readonly toast: ToastRecord | null;
  readonly onUndo: (record: ToastRecord) => void;
  readonly onClose: () => void;
}

export function ToastBar({ toast, onUndo, onClose }: ToastBarProps) {
  return (
    <ToastRegion>
      {toast && <Toast message={toast.message} onClose={onClose} onUndo={toast.mutation.undoes ? undefined : () => onUndo(toast)} />}
    </ToastRegion>
  );
}
