/** Formatting rules shared by every view: calendar dates, times, instants
 * and percentages through the platform's Intl formatting in the UI language,
 * plus "today" and the midnight refresh in the profile time zone.
 *
 * Calendar dates ("YYYY-MM-DD") are formatted as UTC midnight of their day,
 * so the weekday never shifts with the viewer's time zone. */
import type { Language } from './catalogue';

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Parses a calendar date to UTC midnight; rejects anything but a real
 * "YYYY-MM-DD" date with "Kein ISO-Datum: " and the input. */
export function parseIsoDate(date: string): Date {
  const m = ISO_DATE.exec(date);
  if (m) {
    const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
    if (d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3])) {
      return d;
    }
  }
  throw new Error(`Kein ISO-Datum: ${date}`);
}

/** "YYYY-MM-DD" of a UTC-midnight date. */
export function isoDate(d: Date): string {
  return d.toISOString().slice(0, 10);
}

/** Adds whole days to a calendar date. */
export function addDaysIso(date: string, days: number): string {
  const d = parseIsoDate(date);
  d.setUTCDate(d.getUTCDate() + days);
  return isoDate(d);
}

const cache = new Map<string, Intl.DateTimeFormat>();
function dtf(language: Language, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = language + JSON.stringify(options);
  let f = cache.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(language, options);
    cache.set(key, f);
  }
  return f;
}

/** Short date, e.g. "So., 29. März" / "Sun, Mar 29". */
export function formatShortDate(date: string, language: Language): string {
  return dtf(language, { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' }).format(parseIsoDate(date));
}

/** Long date, e.g. "Sonntag, 29. März". */
export function formatLongDate(date: string, language: Language): string {
  return dtf(language, { weekday: 'long', day: 'numeric', month: 'long', timeZone: 'UTC' }).format(parseIsoDate(date));
}

/** Day and short month, with the year when it differs from `referenceYear`. */
export function formatDayMonth(date: string, language: Language, referenceYear: number): string {
  const d = parseIsoDate(date);
  const withYear = d.getUTCFullYear() !== referenceYear;
  return dtf(language, { day: 'numeric', month: 'short', ...(withYear ? { year: 'numeric' } : {}), timeZone: 'UTC' }).format(d);
}

/** Short month name of a calendar date. */
export function formatMonthShort(date: string, language: Language): string {
  return dtf(language, { month: 'short', timeZone: 'UTC' }).format(parseIsoDate(date));
}

/** The weekday of a calendar date, long ("Dienstag") or short ("Di"). */
export function formatWeekday(date: string, language: Language, width: 'long' | 'short' = 'long'): string {
  return dtf(language, { weekday: width, timeZone: 'UTC' }).format(parseIsoDate(date));
}

/** Long month name with the year ("Dezember 2026"), the date picker's title. */
export function formatMonthYear(date: string, language: Language): string {
  return dtf(language, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(parseIsoDate(date));
}

/** A time "HH:MM" (seconds allowed and ignored): hour numeric, minutes two digits. */
export function formatTime(time: string, language: Language): string {
  const m = /^(\d{1,2}):(\d{2})/.exec(time);
  if (!m) return time;
  const d = new Date(Date.UTC(2000, 0, 1, Number(m[1]), Number(m[2])));
  return dtf(language, { hour: 'numeric', minute: '2-digit', timeZone: 'UTC' }).format(d);
}

/** Date and time of an instant in the profile time zone (medium date, short time by default). */
export function formatDateTime(
  instant: Date | number | string,
  language: Language,
  timeZone: string,
  options: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' },
): string {
  return dtf(language, { ...options, timeZone: safeZone(timeZone) }).format(new Date(instant));
}

/** A fraction 0..1 as a percentage without fraction digits. */
export function formatPercent(fraction: number, language: Language): string {
  // Building a number format costs far more than using one (a list of 200
  // projects would spend most of its render here), so one per language is kept.
  let f = percentFormats.get(language);
  if (!f) {
    f = new Intl.NumberFormat(language, { style: 'percent', maximumFractionDigits: 0 });
    percentFormats.set(language, f);
  }
  return f.format(fraction);
}
const percentFormats = new Map<string, Intl.NumberFormat>();

/** The zone itself when the platform knows it, else "UTC". */
export function safeZone(timeZone: string): string {
  try {
    new Intl.DateTimeFormat('en', { timeZone });
    return timeZone;
  } catch {
    return 'UTC';
  }
}

/** The calendar date of an instant in a time zone. */
export function dateInZone(instantMs: number, timeZone: string): string {
  const parts = dtf('en', { year: 'numeric', month: '2-digit', day: '2-digit', timeZone: safeZone(timeZone) }).formatToParts(
    new Date(instantMs),
  );
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return `${get('year')}-${get('month')}-${get('day')}`;
}

/** "Today": the calendar date in the profile time zone. */
export function todayIn(timeZone: string, nowMs: number = Date.now()): string {
  return dateInZone(nowMs, timeZone);
}

/** Monday on or before a calendar date (weeks start on Monday). */
export function weekStart(date: string): string {
  const d = parseIsoDate(date);
  const offset = (d.getUTCDay() + 6) % 7;
  return addDaysIso(date, -offset);
}

/** The instant at which the date in `timeZone` next changes after `nowMs`.
 * Searches within two hours either side of the nominal midnight (UTC midnight
 * of the next day shifted by the zone offset), so offsets and daylight-saving
 * shifts are found without knowing the rules. */
export function nextMidnight(nowMs: number, timeZone: string): number {
  const today = dateInZone(nowMs, timeZone);
  const tomorrow = addDaysIso(today, 1);
  const offsetMs = zoneOffsetMs(nowMs, timeZone);
  const nominal = parseIsoDate(tomorrow).getTime() - offsetMs;
  let lo = Math.max(nowMs, nominal - 2 * 3_600_000);
  let hi = nominal + 2 * 3_600_000;
  if (dateInZone(lo, timeZone) !== today) return lo;
  // Past the window the date must have changed; bisect to the millisecond.
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (dateInZone(mid, timeZone) === today) lo = mid;
    else hi = mid;
  }
  return hi;
}

function zoneOffsetMs(instantMs: number, timeZone: string): number {
  const parts = dtf('en', {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
    hourCycle: 'h23', timeZone: safeZone(timeZone),
  }).formatToParts(new Date(instantMs));
  const n = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  const asUtc = Date.UTC(n('year'), n('month') - 1, n('day'), n('hour'), n('minute'), n('second'));
  return asUtc - Math.floor(instantMs / 1000) * 1000;
}

export interface RefreshScheduler {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemRefreshScheduler: RefreshScheduler = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Calls `onDayChange` 50 ms after each next local midnight of `timeZone`,
 * again and again, until the returned function is called. Views that show
 * dates use it so "today" moves on without a reopen. */
export function scheduleMidnightRefresh(
  timeZone: string,
  onDayChange: () => void,
  scheduler: RefreshScheduler = systemRefreshScheduler,
): () => void {
  let handle: unknown = null;
  let stopped = false;
  const arm = () => {
    const now = scheduler.now();
    const delay = Math.max(0, nextMidnight(now, timeZone) - now) + 50;
    handle = scheduler.setTimeout(() => {
      if (stopped) return;
      onDayChange();
      arm();
    }, delay);
  };
  arm();
  return () => {
    stopped = true;
    if (handle !== null) scheduler.clearTimeout(handle);
  };
}
