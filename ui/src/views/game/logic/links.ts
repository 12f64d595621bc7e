/** Links to the web site that the game view hands out: a challenge to a
 *  round and the team invitation. English pages sit below "/en". */
import type { Language } from '../../../texts/catalogue';
import { siteBase } from './reference';

function sitePrefix(siteUrl: string, language: Language): string | null {
  const base = siteBase(siteUrl);
  return base === null ? null : base + (language === 'en' ? '/en' : '');
}

/** Base URL, "/en" for English, "/play/" and the code; null without a usable
 *  base or code. */
export function challengeLink(siteUrl: string, language: Language, code: string): string | null {
  const prefix = sitePrefix(siteUrl, language);
  return prefix === null || code === '' ? null : `${prefix}/play/${encodeURIComponent(code)}`;
}

/** Base URL, "/en" for English, "/team/" and the team's invitation token. */
export function teamInviteLink(siteUrl: string, language: Language, inviteToken: string): string | null {
  const prefix = sitePrefix(siteUrl, language);
  return prefix === null || inviteToken === '' ? null : `${prefix}/team/${encodeURIComponent(inviteToken)}`;
}
