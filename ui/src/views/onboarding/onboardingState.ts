/** Onboarding's choices and where they start. Nothing here reaches the
 * profile before the end; `finishPatch` is the one write. */
import type { Language } from '../../texts/catalogue';

export const STEPS = ['language', 'tour', 'privacy', 'task'] as const;
export type Step = (typeof STEPS)[number];

export interface Choices {
  language: Language;
  timezone: string;
  analytics: boolean;
  dockSide: 'left' | 'right';
}

export interface ProfileStart {
  locale: string;
  timezone: string;
  analytics_opt_in: boolean;
  onboarding_done: boolean;
  dock_side?: string | null;
}

/** A restart starts from the profile; a first run from this machine: the UI
 * language, the system zone when accepted (else the profile's), analytics
 * off. The dock side comes from the profile, else from the host. */
export function startChoices(
  profile: ProfileStart,
  uiLanguage: Language,
  systemZone: string | null,
  hostSide: 'left' | 'right',
): Choices {
  const dockSide = profile.dock_side === 'left' || profile.dock_side === 'right' ? profile.dock_side : hostSide;
  if (profile.onboarding_done) {
    return {
      language: profile.locale === 'en' ? 'en' : 'de',
      timezone: profile.timezone,
      analytics: profile.analytics_opt_in === true,
      dockSide,
    };
  }
  return { language: uiLanguage, timezone: systemZone ?? profile.timezone, analytics: false, dockSide };
}

/** The profile patch written when onboarding ends (finished or skipped). */
export function finishPatch(c: Choices) {
  return { locale: c.language, timezone: c.timezone, dock_side: c.dockSide, analytics_opt_in: c.analytics, onboarding_done: true };
}
