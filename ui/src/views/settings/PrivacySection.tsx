import { Button } from '../../kit/Button';
import type { HostBridge, PrivacyStatus } from '../../shell/hostBridge';
import { useTexts } from '../../texts/TextProvider';
import type { ProfileWriter } from './DockSection';
import { hostChange, useHostValue } from './hostValue';
import { Section, SwitchRow } from './Section';
import { legalUrl } from './settingsValues';

/** Hiding from screen capture and in full screen (host, kept in the
 * profile once applied), analytics consent (profile) and the legal pages.
 * A capture hiding the host cannot apply is said so plainly. */
export function PrivacySection({
  bridge, profile, analytics, siteUrl,
}: {
  bridge: Pick<HostBridge, 'privacyGet' | 'privacySetHideFromCapture' | 'privacySetHideInFullscreen' | 'openUrl'>;
  profile: ProfileWriter | null;
  analytics: boolean | null;
  siteUrl: string;
}) {
  const { t, language } = useTexts();
  const [state, setState] = useHostValue<PrivacyStatus>(() => bridge.privacyGet());
  if (!state) return null;
  const change = (call: () => Promise<PrivacyStatus>, key: 'hideFromCapture' | 'hideInFullscreen', enabled: boolean) =>
    void hostChange(call, () => bridge.privacyGet()).then((s) => {
      if (!s) return;
      setState(s);
      if (s[key] === enabled) profile?.updateSetting(key, enabled);
    });
  return (
    <Section title={t('settings.privacy.title')} testId="settings-privacy">
      <SwitchRow
        label={t('settings.privacy.hideFromCapture')}
        checked={state.hideFromCapture}
        onChange={(v) => change(() => bridge.privacySetHideFromCapture(v), 'hideFromCapture', v)}
        hints={[t('settings.privacy.hideFromCaptureHint')]}
      />
      {state.hideFromCapture && !state.applied && (
        <p className="tk-settings-warning" role="alert" data-testid="capture-not-applied">{t('settings.privacy.notApplied')}</p>
      )}
      <SwitchRow
        label={t('settings.privacy.hideInFullscreen')}
        checked={state.hideInFullscreen}
        onChange={(v) => change(() => bridge.privacySetHideInFullscreen(v), 'hideInFullscreen', v)}
        hints={[t('settings.privacy.hideInFullscreenHint')]}
      />
      {analytics !== null && profile && (
        <SwitchRow
          label={t('settings.privacy.analytics')}
          checked={analytics}
          onChange={(v) => profile.updateProfile({ analytics_opt_in: v })}
          hints={[t('onboarding.privacy.analyticsHint')]}
        />
      )}
      <div className="tk-settings-actions">
        <Button variant="secondary" size="sm" onClick={() => void bridge.openUrl(legalUrl(siteUrl, 'policy', language)).catch(() => {})}>
          {t('settings.privacy.policy')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => void bridge.openUrl(legalUrl(siteUrl, 'terms', language)).catch(() => {})}>
          {t('settings.privacy.terms')}
        </Button>
      </div>
    </Section>
  );
}
