/** The view's toast ("tk-toast", tone success) in a polite live region: the
 *  message, a close button and, unless the reported mutation is itself an
 *  undo, "Rückgängig". */
import { X } from 'lucide-react';
import { useTasksEnv } from '../env';
import type { ToastRecord } from './useViewToast';

export interface ToastBarProps {
  readonly toast: ToastRecord | null;
  readonly onUndo: (record: ToastRecord) => void;
  readonly onClose: () => void;
}

export function ToastBar({ toast, onUndo, onClose }: ToastBarProps) {
  const { t } = useTasksEnv();
  return (
    <div className="tk-toast-region" aria-live="polite">
      {toast && (
        <div className="tk-toast" data-tone="success">
          <span>{toast.message}</span>
          {!toast.mutation.undoes && (
            <button type="button" className="tk-button" data-variant="ghost" onClick={() => onUndo(toast)}>
              {t('common.undo')}
            </button>
          )}
          <button type="button" className="tk-icon-button" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
      )}
    </div>
  );
}
