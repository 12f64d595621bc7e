import type { HostBridge } from '../../shell/hostBridge';
import { useTexts } from '../../texts/TextProvider';
import { hostChange, useHostValue } from './hostValue';
import { Section, SwitchRow } from './Section';

/** Starting with the system, on this machine only. */
export function StartupSection({ bridge }: { bridge: Pick<HostBridge, 'autostartGet' | 'autostartSet'> }) {
  const { t } = useTexts();
  const [enabled, setEnabled] = useHostValue<boolean>(() => bridge.autostartGet());
  if (enabled === null) return null;
  const change = (next: boolean) =>
    void hostChange(() => bridge.autostartSet(next), () => bridge.autostartGet()).then((v) => typeof v === 'boolean' && setEnabled(v));
  return (
    <Section title={t('settings.startup.title')} note={t('settings.startup.thisDevice')} testId="settings-startup">
      <SwitchRow label={t('settings.startup.autostart')} checked={enabled} onChange={change} />
    </Section>
  );
}
