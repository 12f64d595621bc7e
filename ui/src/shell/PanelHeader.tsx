import { Maximize2, Minimize2, Settings, X } from 'lucide-react';
import { IconButton } from '../kit/IconButton';
import { useTexts } from '../texts/TextProvider';

export interface PanelHeaderProps {
  title: string;
  focusMode: boolean;
  settingsOpen: boolean;
  onFocusMode: () => void;
  onSettings: () => void;
  onClose: () => void;
}

/** The panel's always-present header: title, focus-mode, settings and close. */
export function PanelHeader({ title, focusMode, settingsOpen, onFocusMode, onSettings, onClose }: PanelHeaderProps) {
  const { t } = useTexts();
  return (
    <header className="tk-panel-header">
      <h1 className="tk-panel-title" data-testid="panel-title">{title}</h1>
      <IconButton
        label={focusMode ? t('panel.focusModeOff') : t('panel.focusMode')}
        icon={focusMode ? Minimize2 : Maximize2}
        aria-pressed={focusMode}
        onClick={onFocusMode}
      />
      <IconButton label={t('panel.settings')} icon={Settings} aria-pressed={settingsOpen} onClick={onSettings} />
      <IconButton label={t('common.close')} icon={X} onClick={onClose} />
    </header>
  );
}
