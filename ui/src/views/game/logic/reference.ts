/** The week's game reference and the address of its page on the web site.
 *
 *  A reference is a key (`^[a-z][a-z0-9-]{1,39}$`) and a bundle version
 *  (`^\d{1,3}\.\d{1,3}\.\d{1,3}$`); anything else is refused with
 *  "invalid_bundle_ref" and no game is shown. Only checked parts ever go into
 *  the frame address, so a key like "../x" cannot leave "/games/". */

export const GAME_KEY_RE = /^[a-z][a-z0-9-]{1,39}$/;
export const BUNDLE_VERSION_RE = /^\d{1,3}\.\d{1,3}\.\d{1,3}$/;
export const INVALID_BUNDLE_REF = 'invalid_bundle_ref';

export interface GameRef {
  readonly game_key: string;
  readonly bundle_version: string;
}

export type RefCheck = { readonly ok: true; readonly ref: GameRef } | { readonly ok: false; readonly error: typeof INVALID_BUNDLE_REF };

export function checkGameRef(gameKey: unknown, bundleVersion: unknown): RefCheck {
  if (typeof gameKey !== 'string' || typeof bundleVersion !== 'string' || !GAME_KEY_RE.test(gameKey) || !BUNDLE_VERSION_RE.test(bundleVersion)) {
    return { ok: false, error: INVALID_BUNDLE_REF };
  }
  return { ok: true, ref: { game_key: gameKey, bundle_version: bundleVersion } };
}

/** The site's base URL without trailing "/", or null when it is not an
 *  absolute http(s) address (a relative base would load the program's own
 *  pages into the frame). */
export function siteBase(siteUrl: string): string | null {
  const base = siteUrl.trim().replace(/\/+$/, '');
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return null;
  }
  return url.protocol === 'https:' || url.protocol === 'http:' ? base : null;
}

export type FrameAddress = { readonly ok: true; readonly address: string } | { readonly ok: false; readonly error: typeof INVALID_BUNDLE_REF };

/** Base URL, "/games/", the key, "/", the version; refused like an unusable
 *  reference when the reference or the base does not hold. */
export function frameAddress(siteUrl: string, gameKey: unknown, bundleVersion: unknown): FrameAddress {
  const check = checkGameRef(gameKey, bundleVersion);
  const base = siteBase(siteUrl);
  if (!check.ok || base === null) return { ok: false, error: INVALID_BUNDLE_REF };
  return { ok: true, address: `${base}/games/${check.ref.game_key}/${check.ref.bundle_version}` };
}

/** Whether two references name the same game and version. */
export function sameRef(a: GameRef | null, b: GameRef | null): boolean {
  return a !== null && b !== null && a.game_key === b.game_key && a.bundle_version === b.bundle_version;
}
