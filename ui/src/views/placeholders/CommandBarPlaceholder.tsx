import { Dialog } from '../../kit/Dialog';
import { useTexts } from '../../texts/TextProvider';

/** Stand-in for the command bar until it is built: a modal titled
 * "Command Bar" so Ctrl+K and the Escape order behave as they will. */
export function CommandBarPlaceholder({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTexts();
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()} title={t('command.title')}>
      <p>{t('panel.placeholder')}</p>
    </Dialog>
  );
}
