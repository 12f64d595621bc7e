/**
 * The user interface's report scrubber: fifteen replacements, in order,
 * over the whole text, then a cut to 300 UTF-16 code units that never
 * splits a surrogate pair. "Word boundary" is the ASCII one of \b.
 */
const RULES: readonly [RegExp, string][] = [
  [/„[^“”"]*[“”"]/g, '[text]'],
  [/“[^”"]*[”"]/g, '[text]'],
  [/«[^»]*»/g, '[text]'],
  // A backslash escapes the next character (not a line break): it never closes.
  [/"(?:\\[^\n]|\\(?=\n|$)|[^"\\])*"/g, '[text]'],
  [/`[^`]*`/g, '[text]'],
  [/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '[email]'],
  [/\bBearer\s+[A-Za-z0-9._~+/=-]+/gi, 'Bearer [token]'],
  [/\beyJ[A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]+){0,2}/g, '[token]'],
  // Payment secret, publishable, restricted keys and webhook secrets,
  // analytics project keys, backend API keys.
  [/\b(?:sk_|pk_|rk_|whsec_|phc_|sb_)[A-Za-z0-9_-]{8,}/g, '[token]'],
  [/([?&#][A-Za-z0-9_.-]+=)[^&#\s]*/g, '$1[x]'],
  [/(\/(?:status|play|einladung|invite|team)\/)[A-Za-z0-9_-]{6,}/g, '$1[token]'],
  [/\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b/g, '[id]'],
  [/([A-Za-z]:\\+users\\+)[^\\/]+/gi, '$1[user]'],
  [/(\/(?:Users|home)\/)[^/\s]+/g, '$1[user]'],
  [/\b[A-Za-z0-9_-]{32,}\b/g, '[token]'],
];

export const MAX_UNITS = 300;

/** Cuts to `max` UTF-16 code units plus "…", keeping surrogate pairs whole. */
export function cutText(text: string, max = MAX_UNITS): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1; // a high surrogate would lose its pair
  return text.slice(0, end) + '…';
}

export function scrubText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of RULES) out = out.replace(pattern, replacement);
  return cutText(out);
}
