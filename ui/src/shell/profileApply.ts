/** Applies the user's profile settings to this machine: language, theme,
 * dock side and auto-hide, privacy. Keys missing from `settings` leave the
 * machine's value alone; host values are changed only where they differ. */
import type { HostBridge } from './hostBridge';
import type { Theme } from './theme';

export interface ProfileLike {
  locale: string;
  dock_side: 'left' | 'right';
  settings: Readonly<Record<string, unknown>>;
}

export interface ApplyTargets {
  bridge: Pick<HostBridge, 'dockModeGet' | 'dockSetSide' | 'dockSetAutoHide' | 'privacyGet' | 'privacySetHideFromCapture' | 'privacySetHideInFullscreen'>;
  setLanguage(language: string): void;
  currentTheme(): Theme;
  setTheme(theme: Theme): void;
}

export async function applyProfileToMachine(profile: ProfileLike, to: ApplyTargets): Promise<void> {
  to.setLanguage(profile.locale);
  const theme = profile.settings.theme;
  if ((theme === 'dark' || theme === 'light') && theme !== to.currentTheme()) to.setTheme(theme);
  try {
    const mode = await to.bridge.dockModeGet();
    if (mode.side !== profile.dock_side) await to.bridge.dockSetSide(profile.dock_side);
    const autoHide = profile.settings.autoHide;
    if (typeof autoHide === 'boolean' && autoHide !== mode.autoHide) await to.bridge.dockSetAutoHide(autoHide);
  } catch {
    // The dock keeps its state; the next profile change tries again.
  }
  try {
    const privacy = await to.bridge.privacyGet();
    const hide = profile.settings.hideFromCapture;
    if (typeof hide === 'boolean' && hide !== privacy.hideFromCapture) await to.bridge.privacySetHideFromCapture(hide);
    const full = profile.settings.hideInFullscreen;
    if (typeof full === 'boolean' && full !== privacy.hideInFullscreen) await to.bridge.privacySetHideInFullscreen(full);
  } catch {
    // As above.
  }
}
