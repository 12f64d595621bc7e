import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTexts } from '../texts/TextProvider';
import type { Tone } from './Chip';

export interface ToastProps {
  message: string;
  tone?: Exclude<Tone, 'neutral' | 'accent'> | 'info';
  onClose: () => void;
  /** Shown as the "Rückgängig" button when given. */
  onUndo?: (() => void) | undefined;
  children?: ReactNode;
}

/** One toast ("tk-toast"): message, optional undo button, close button.
 * Place it inside a `ToastRegion` so screen readers announce it. */
export function Toast({ message, tone = 'success', onClose, onUndo }: ToastProps) {
  const { t } = useTexts();
  return (
    <div className="tk-toast" data-tone={tone}>
      <span className="tk-toast-message">{message}</span>
      {onUndo && (
        <button type="button" className="tk-button" data-variant="ghost" data-size="sm" onClick={onUndo}>
          {t('common.undo')}
        </button>
      )}
      <button type="button" className="tk-icon-button" data-size="sm" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
        <X size={16} aria-hidden={true} />
      </button>
    </div>
  );
}

/** The polite live region ("tk-toast-region") that holds the toasts; it is
 * always rendered so that a toast appearing in it is announced. */
export function ToastRegion({ children }: { children?: ReactNode }) {
  return (
    <div className="tk-toast-region" role="status" aria-live="polite">
      {children}
    </div>
  );
}
