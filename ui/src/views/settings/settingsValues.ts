/** Reading the profile's `settings` map and the site's legal pages. */
import type { Language } from '../../texts/catalogue';

/** A boolean setting; a value of another type counts as absent. */
export function settingBool(settings: Readonly<Record<string, unknown>> | undefined, key: string, fallback: boolean): boolean {
  const value = settings?.[key];
  return typeof value === 'boolean' ? value : fallback;
}

/** The privacy policy or terms of use on the product web site. */
export function legalUrl(siteUrl: string, page: 'policy' | 'terms', language: Language): string {
  const path = language === 'en' ? (page === 'policy' ? '/en/privacy' : '/en/terms') : page === 'policy' ? '/datenschutz' : '/nutzungsbedingungen';
  return siteUrl.replace(/\/+$/, '') + path;
}
