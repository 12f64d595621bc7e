import type { DockMode, DockSide, HostBridge } from '../../shell/hostBridge';
import { useHostEvent } from '../../shell/useHostEvent';
import { useTexts } from '../../texts/TextProvider';
import { hostChange, useHostValue } from './hostValue';
import { RadioGroup } from './RadioGroup';
import { Section, SwitchRow } from './Section';

export interface ProfileWriter {
  updateProfile(patch: Record<string, unknown>): void;
  updateSetting(key: string, value: unknown): void;
}

/** Dock side and auto-hide: applied to the host, kept in the profile once
 * the host took them, and following the host's `dock:mode`. */
export function DockSection({ bridge, profile }: { bridge: HostBridge; profile: ProfileWriter | null }) {
  const { t } = useTexts();
  const [mode, setMode] = useHostValue<DockMode>(() => bridge.dockModeGet());
  useHostEvent(bridge, 'dock:mode', (payload) => {
    const m = payload as DockMode | null;
    if (m && typeof m === 'object' && (m.side === 'left' || m.side === 'right')) setMode(m);
  });
  if (!mode) return null;

  const change = (call: () => Promise<DockMode>, took: (m: DockMode) => boolean, store: () => void) =>
    void hostChange(call, () => bridge.dockModeGet()).then((m) => {
      if (!m) return;
      setMode(m);
      if (took(m)) store();
    });

  const setSide = (side: DockSide) =>
    change(() => bridge.dockSetSide(side), (m) => m.side === side, () => profile?.updateProfile({ dock_side: side }));
  const setAutoHide = (enabled: boolean) =>
    change(() => bridge.dockSetAutoHide(enabled), (m) => m.autoHide === enabled, () => profile?.updateSetting('autoHide', enabled));

  return (
    <Section title={t('settings.dock.title')} testId="settings-dock">
      <RadioGroup
        label={t('settings.dock.side')}
        value={mode.side}
        choices={[{ value: 'right', label: t('settings.dock.sides.right') }, { value: 'left', label: t('settings.dock.sides.left') }]}
        onChange={setSide}
      />
      <SwitchRow label={t('settings.dock.autoHide')} checked={mode.autoHide} onChange={setAutoHide} hints={[t('settings.dock.autoHideHint')]} />
    </Section>
  );
}
