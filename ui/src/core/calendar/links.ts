/** Addresses from outside that the program may open: event links (only
 *  https to known meeting and web-calendar services, checked on the parsed
 *  host) and connection pages (https, or http to this machine in
 *  development builds, inside the opener's allow-list). */

/** Hosts of online meetings and web calendars; a host matches exactly or as
 *  a sub-domain (a "." in front). */
export const MEETING_HOSTS = ['meet.google.com', 'teams.microsoft.com', 'teams.live.com', 'zoom.us', 'calendar.google.com', 'outlook.office.com', 'outlook.office365.com', 'outlook.live.com'] as const;
const OUTLOOK_HOSTS = ['outlook.office.com', 'outlook.office365.com', 'outlook.live.com'];

function parse(url: unknown): URL | null {
  if (typeof url !== 'string' || url.length > 4096) return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

function hostMatches(host: string, allowed: readonly string[]): boolean {
  const h = host.toLowerCase();
  return allowed.some((a) => h === a || h.endsWith(`.${a}`));
}

/** The address when it may be offered as a meeting or calendar link, else null. */
export function safeEventLink(url: unknown): string | null {
  const u = parse(url);
  if (!u || u.protocol !== 'https:' || u.username !== '' || u.password !== '' || u.port !== '') return null;
  return hostMatches(u.hostname, MEETING_HOSTS) ? u.href : null;
}

/** Whether an allowed event link is Outlook on the web. */
export function isOutlookLink(url: string): boolean {
  const u = parse(url);
  return !!u && hostMatches(u.hostname, OUTLOOK_HOSTS);
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** Whether a connection page address may be opened: https (or http to
 *  loopback when `development`), with an origin on the allow-list. */
export function connectUrlAllowed(url: unknown, allowedOrigins: readonly string[], development: boolean): boolean {
  const u = parse(url);
  if (!u || u.username !== '' || u.password !== '') return false;
  if (u.protocol !== 'https:' && !(development && u.protocol === 'http:' && LOOPBACK.has(u.hostname))) return false;
  return allowedOrigins.some((o) => parse(o)?.origin === u.origin);
}
