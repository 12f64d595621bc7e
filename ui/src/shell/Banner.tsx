import { X } from 'lucide-react';
import { useTexts } from '../texts/TextProvider';
import { IconButton } from '../kit/IconButton';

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
        <IconButton size="sm" label={t('common.close')} icon={X} onClick={onClose} />
      )}
    </div>
  );
}
