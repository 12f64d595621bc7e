import { X } from 'lucide-react';
import { useTexts } from '../texts/TextProvider';

export interface BannerProps {
  text: string;
  tone?: 'info' | 'warning' | 'danger' | 'success';
  /** Alert banners are announced assertively, status banners politely. */
  role?: 'status' | 'alert';
  onClose?: () => void;
  testId?: string;
}

/** One banner below the panel header, optionally closable. */
export function Banner({ text, tone = 'info', role = 'status', onClose, testId }: BannerProps) {
  const { t } = useTexts();
  return (
    <div className="tk-banner" data-tone={tone} role={role} data-testid={testId}>
      <span>{text}</span>
      {onClose && (
        <button type="button" className="tk-icon-button" data-size="sm" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
          <X size={14} aria-hidden={true} />
        </button>
      )}
    </div>
  );
}
