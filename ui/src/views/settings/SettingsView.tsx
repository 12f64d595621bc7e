import { useMemo, useState } from 'react';
import { Button } from '../../kit/Button';
import { Switch } from '../../kit/Switch';
import type { HostBridge } from '../../shell/hostBridge';
import type { AuthState, DataLike, ViewState } from '../../shell/services';
import { config } from '../../shell/config';
import { useShell } from '../../shell/ShellContext';
import { applyTheme, normaliseTheme, storeTheme, type Theme } from '../../shell/theme';
import type { Language } from '../../texts/catalogue';
import { useTexts } from '../../texts/TextProvider';
import { DockSection, type ProfileWriter } from './DockSection';
import { HotkeysSection } from './HotkeysSection';
import { IntegrationsSection } from './IntegrationsSection';
import { hasCalendarOps, integrationsOps } from './integrationsOps';
import { PrivacySection } from './PrivacySection';
import { RadioGroup } from './RadioGroup';
import type { AccountDataOps } from './accountData';
import { DataAccountSection } from './DataAccountSection';
import { OfflineGroup, Section, SwitchRow } from './Section';
import { settingBool } from './settingsValues';
import { StartupSection } from './StartupSection';
import { TimeZoneSelect } from './TimeZoneSelect';
import type { TwoFactorOps } from './twoFactor';
import { TwoFactorSection } from './TwoFactorSection';
import { UpdatesSection, type UpdateCheckerLike } from './UpdatesSection';

export interface SettingsViewProps {
  bridge: HostBridge;
  data: Pick<DataLike, 'getState' | 'updateProfile'>;
  auth: AuthState;
  state: ViewState;
  /** Switches the UI language and stores it in the profile (the shell's). */
  onLanguage: (language: Language) => void;
  siteUrl: string;
  storage?: Storage | null;
  /** Zones offered in the time zone choice; the platform's by default. */
  knownZones?: readonly string[];
  twoFactor?: TwoFactorOps;
  accountData?: AccountDataOps;
  updates?: UpdateCheckerLike;
  /** Records a usage event (the first Google connection). */
  recordUsage?: (name: string) => void;
}

const ignore = () => {};

/** The settings screen, top to bottom; each section appears once its data
 * is there. Machine settings are read from the host when settings open. */
export function SettingsView({ bridge, data, auth, state, onLanguage, siteUrl, storage = null, knownZones, twoFactor, accountData, updates, recordUsage }: SettingsViewProps) {
  const { t, language } = useTexts();
  const shell = useShell();
  const profile = state.status === 'ready' ? state.profile : null;
  const writer: ProfileWriter | null = useMemo(
    () =>
      profile
        ? {
            updateProfile: (patch) => void data.updateProfile?.(patch),
            // Reads the settings at the moment of writing so two quick
            // changes of different keys both stay.
            updateSetting: (key, value) => {
              const s = data.getState();
              if (s.status === 'ready') data.updateProfile?.({ settings: { ...s.profile.settings, [key]: value } });
            },
          }
        : null,
    [data, profile !== null], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const integrations = useMemo(
    () => (hasCalendarOps(data) ? integrationsOps(data as never, (url) => bridge.openUrl(url), { backendUrl: config.backendUrl, siteUrl }, recordUsage) : null),
    [data, bridge, siteUrl], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const settings = profile?.settings as Readonly<Record<string, unknown>> | undefined;

  const [applied, setApplied] = useState<Theme>(() => normaliseTheme(document.documentElement.dataset.theme));
  const profileTheme = settings?.theme === 'dark' || settings?.theme === 'light' ? settings.theme : null;
  const theme = profileTheme ?? applied;
  const setTheme = (next: Theme) => {
    applyTheme(next);
    storeTheme(next, storage);
    setApplied(next);
    bridge.emit('app:theme', next).catch(ignore);
    writer?.updateSetting('theme', next);
  };

  return (
    <div className="tk-settings" data-testid="settings">
      {auth.status === 'signedIn' && (
        <Section title={t('settings.account.title')} testId="settings-account">
          <p className="tk-settings-account">
            {auth.email ? t('settings.account.signedInAs', { email: auth.email }) : t('settings.account.signedIn')}
          </p>
          <div className="tk-settings-actions">
            <Button variant="secondary" onClick={() => shell.signOut()}>{t('settings.account.signOut')}</Button>
            <Button variant="ghost" onClick={() => bridge.shellQuit().catch(ignore)}>{t('settings.account.quit')}</Button>
          </div>
        </Section>
      )}
      {profile && (
        <div className="tk-settings-section">
          <div className="tk-settings-actions">
            <Button variant="secondary" onClick={() => shell.restartOnboarding()}>{t('settings.onboarding.restart')}</Button>
          </div>
        </div>
      )}
      {auth.status === 'signedIn' && twoFactor && <TwoFactorSection ops={twoFactor} />}
      {auth.status === 'signedIn' && profile && integrations && state.status === 'ready' && (
        <OfflineGroup online={state.online}>
          <IntegrationsSection ops={integrations} connections={state.connections} timeZone={profile.timezone} lists={state.lists} userId={profile.id} />
        </OfflineGroup>
      )}
      <Section title={t('settings.appearance.title')} testId="settings-appearance">
        <div className="tk-settings-row">
          <div className="tk-settings-theme">
            <span aria-hidden="true">{t('settings.appearance.dark')}</span>
            <Switch
              aria-label={t('settings.appearance.lightMode')}
              aria-describedby="tk-settings-theme-hint"
              label={t('settings.appearance.light')}
              checked={theme === 'light'}
              onChange={(light) => setTheme(light ? 'light' : 'dark')}
            />
          </div>
          <p className="tk-hint" id="tk-settings-theme-hint">{t('settings.appearance.hint')}</p>
        </div>
      </Section>
      <DockSection bridge={bridge} profile={writer} />
      <StartupSection bridge={bridge} />
      {updates && <UpdatesSection checker={updates} />}
      <HotkeysSection bridge={bridge} />
      <PrivacySection bridge={bridge} profile={writer} analytics={profile ? profile.analytics_opt_in : null} siteUrl={siteUrl} />
      {/* The language works signed out too; the zone is the profile's. */}
      <Section title={t('settings.language.title')} testId="settings-language">
        <RadioGroup
          label={t('settings.language.language')}
          value={language}
          choices={[{ value: 'de', label: t('settings.languages.de') }, { value: 'en', label: t('settings.languages.en') }]}
          onChange={onLanguage}
        />
        {profile && (
          <TimeZoneSelect value={profile.timezone} own={profile.timezone} known={knownZones} onChange={(timezone) => writer?.updateProfile({ timezone })} />
        )}
      </Section>
      {profile && writer && (
        <Section title={t('settings.notifications.title')} testId="settings-notifications">
          <SwitchRow
            label={t('settings.notifications.system')}
            checked={settingBool(settings, 'notifications', true)}
            onChange={(v) => writer.updateSetting('notifications', v)}
            hints={[t('settings.notifications.systemHint')]}
          />
          <SwitchRow
            label={t('settings.notifications.digest')}
            checked={settingBool(settings, 'digestEmail', true)}
            onChange={(v) => writer.updateSetting('digestEmail', v)}
            hints={[t('settings.notifications.digestHint')]}
          />
        </Section>
      )}
      {profile && writer && (
        <Section title={t('settings.checkOff.title')} testId="settings-check-off">
          <SwitchRow
            label={t('settings.checkOff.sound')}
            checked={settingBool(settings, 'popSound', true)}
            onChange={(v) => writer.updateSetting('popSound', v)}
            hints={[t('settings.checkOff.soundHint'), t('settings.checkOff.animationHint')]}
          />
        </Section>
      )}
      {auth.status === 'signedIn' && profile && accountData && (
        <OfflineGroup online={state.status === 'ready' && state.online}>
          <DataAccountSection ops={accountData} save={(name, text) => bridge.exportSave(name, text)} timeZone={profile.timezone} />
        </OfflineGroup>
      )}
    </div>
  );
}
