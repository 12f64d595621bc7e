import { useSyncExternalStore } from 'react';
import { Button } from '../../kit/Button';
import { SelectBox } from '../../kit/SelectBox';
import type { UpdateChannel, UpdateChecker } from '../../core/update/updateChecker';
import { useTexts } from '../../texts/TextProvider';
import './fields.css';
import { Section } from './Section';

export type UpdateCheckerLike = Pick<
  UpdateChecker,
  'getState' | 'subscribe' | 'check' | 'install' | 'later' | 'setChannel' | 'cardWanted'
>;

export function useUpdateState(checker: UpdateCheckerLike) {
  return useSyncExternalStore(checker.subscribe, checker.getState, checker.getState);
}

/** The Updates section: this machine only, shown while the host reports the
 * updater enabled. */
export function UpdatesSection({ checker }: { checker: UpdateCheckerLike }) {
  const { t } = useTexts();
  const s = useUpdateState(checker);
  if (s.enabled !== true || !s.currentVersion) return null;
  const installing = s.activity === 'installing';
  const status =
    s.activity === 'none' ? t('settings.updates.none')
    : installing ? t('settings.updates.installing')
    : s.activity === 'error' ? t('settings.updates.error')
    : s.activity === 'installError' ? t('updateCard.installError')
    : null;
  const channels: { value: UpdateChannel; label: string }[] = [
    { value: 'beta', label: t('settings.updates.channels.beta') },
    { value: 'stable', label: t('settings.updates.channels.stable') },
  ];
  return (
    <Section title={t('settings.updates.title')} note={t('settings.updates.thisDevice')} testId="settings-updates">
      <p>{t('settings.updates.installed', { version: s.currentVersion })}</p>
      <p className="tk-hint">{t('settings.updates.auto')}</p>
      <div className="tk-field">
        <span className="tk-field-label" aria-hidden="true">{t('settings.updates.channel')}</span>
        <SelectBox label={t('settings.updates.channel')} value={s.channel} options={channels} onChange={(c) => checker.setChannel(c)} />
      </div>
      <div className="tk-settings-actions">
        {s.available ? (
          <Button disabled={installing} onClick={() => void checker.install()}>
            {t('settings.updates.install', { version: s.available })}
          </Button>
        ) : (
          <Button variant="secondary" disabled={installing || s.activity === 'checking'} onClick={() => void checker.check(true)}>
            {t('settings.updates.check')}
          </Button>
        )}
      </div>
      {status && <p className="tk-hint" role="status">{status}</p>}
    </Section>
  );
}
