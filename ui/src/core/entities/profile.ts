/** The profile row: its checks and the key-by-key reading of `settings`. */
import { cloneJson, deepFreeze, isPlainObject } from '../util/json';
import { INVALID, bool, fieldClock, oneOf, text, uuid, withSeq } from './fields';
import { THEMES, type Profile, type ProfileSettings, type Theme } from './types';

const BOOLEAN_SETTINGS = ['autoHide', 'hideFromCapture', 'hideInFullscreen', 'notifications', 'digestEmail', 'popSound'] as const;
export type BooleanSettingKey = (typeof BOOLEAN_SETTINGS)[number];
export type KnownSettingKey = BooleanSettingKey | 'theme';

/** A copy of a `settings` object in which every known key of the wrong type
 *  is left out (it counts as absent); unknown keys are kept untouched. */
export function cleanSettings(raw: unknown): ProfileSettings {
  if (!isPlainObject(raw)) return {};
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(raw)) {
    const v = raw[key];
    if ((BOOLEAN_SETTINGS as readonly string[]).includes(key)) {
      if (typeof v === 'boolean') out[key] = v;
    } else if (key === 'theme') {
      if (v === 'dark' || v === 'light') out[key] = v;
    } else if (v !== undefined) {
      out[key] = cloneJson(v);
    }
  }
  return out;
}

/** Settings with the defaults of absent keys applied: notifications,
 *  digestEmail and popSound on, theme "dark". The three machine settings
 *  (autoHide, hideFromCapture, hideInFullscreen) stay undefined when absent,
 *  meaning "leave this machine's value alone". */
export interface ResolvedSettings {
  readonly notifications: boolean;
  readonly digestEmail: boolean;
  readonly popSound: boolean;
  readonly theme: Theme;
  readonly autoHide: boolean | undefined;
  readonly hideFromCapture: boolean | undefined;
  readonly hideInFullscreen: boolean | undefined;
}

/** Reads a `settings` object key by key (wrong types count as absent). */
export function resolveSettings(raw: unknown): ResolvedSettings {
  const s = cleanSettings(raw);
  return {
    notifications: s.notifications ?? true,
    digestEmail: s.digestEmail ?? true,
    popSound: s.popSound ?? true,
    theme: s.theme ?? 'dark',
    autoHide: s.autoHide,
    hideFromCapture: s.hideFromCapture,
    hideInFullscreen: s.hideInFullscreen,
  };
}

function required<T>(v: T | undefined): T {
  if (v === undefined || v === null) throw INVALID;
  return v;
}

/** The profile as the views use it, or null when a field is missing or of the
 *  wrong type (the view state then stays "loading"). */
export function normaliseProfile(raw: unknown): Profile | null {
  if (!isPlainObject(raw)) return null;
  try {
    const timezone = text(required(raw.timezone));
    if (timezone.length < 1 || timezone.length > 64) throw INVALID;
    if (!isPlainObject(raw.settings)) throw INVALID;
    const profile = {
      id: uuid(raw.id),
      display_name: text(required(raw.display_name)),
      locale: oneOf(required(raw.locale), ['de', 'en'] as const, 'de'),
      timezone,
      dock_side: oneOf(required(raw.dock_side), ['left', 'right'] as const, 'right'),
      settings: deepFreeze(cleanSettings(raw.settings)),
      analytics_opt_in: bool(required(raw.analytics_opt_in), false),
      onboarding_done: bool(required(raw.onboarding_done), false),
      field_clock: fieldClock(raw.field_clock),
    };
    return Object.freeze(withSeq(profile, raw.server_seq));
  } catch (e) {
    if (e === INVALID) return null;
    throw e;
  }
}

/** True when the row passes the profile checks. */
export function isValidProfile(raw: unknown): boolean {
  return normaliseProfile(raw) !== null;
}

export { THEMES };
