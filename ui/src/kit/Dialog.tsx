import * as RadixDialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTexts } from '../texts/TextProvider';
import { cx } from './cx';

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  /** Called before Escape closes the dialog; `preventDefault` keeps it open. */
  onEscapeKeyDown?: (event: KeyboardEvent) => void;
  /** Called when the dialog opens; `preventDefault` keeps the default focus off. */
  onOpenAutoFocus?: (event: Event) => void;
}

/** A modal dialog ("tk-dialog") with title and close button, optional
 * description, body and footer. Escape closes the dialog only. */
export function Dialog({ open, onOpenChange, title, description, children, footer, className, onEscapeKeyDown, onOpenAutoFocus }: DialogProps) {
  const { t } = useTexts();
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="tk-dialog-overlay" />
        <RadixDialog.Content
          className={cx('tk-dialog', className)}
          {...(onEscapeKeyDown ? { onEscapeKeyDown } : {})}
          {...(onOpenAutoFocus ? { onOpenAutoFocus } : {})}
          onKeyDown={(e) => {
            if (e.key === 'Escape') e.stopPropagation();
          }}
          {...(description ? {} : { 'aria-describedby': undefined })}
        >
          <header className="tk-dialog-header">
            <RadixDialog.Title className="tk-dialog-title">{title}</RadixDialog.Title>
            <RadixDialog.Close className="tk-icon-button" aria-label={t('common.close')} title={t('common.close')}>
              <X size={16} aria-hidden={true} />
            </RadixDialog.Close>
          </header>
          {description && <RadixDialog.Description className="tk-dialog-description">{description}</RadixDialog.Description>}
          <div className="tk-dialog-body">{children}</div>
          {footer && <footer className="tk-dialog-footer">{footer}</footer>}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
