/** The task views' names for the catalogue's formatting rules (one layer,
 *  in texts/format), and the due text built on them. */
import { formatDateTime, formatLongDate, formatMonthYear, formatShortDate, formatTime, formatWeekday } from '../texts/format';
import type { DueValue } from './logic/due';
import type { Language } from './logic/dateTokens';
import type { Translate } from './env';

/** Short date ("Mi., 9. Dez."). */
export const shortDate = (date: string, lang: Language): string => formatShortDate(date, lang);
/** Long date ("Mittwoch, 9. Dezember"). */
export const longDate = (date: string, lang: Language): string => formatLongDate(date, lang);
/** The long weekday name of a date ("Dienstag"). */
export const weekdayName = (date: string, lang: Language): string => formatWeekday(date, lang, 'long');
/** Short weekday name ("Mo"). */
export const weekdayShort = (date: string, lang: Language): string => formatWeekday(date, lang, 'short');
/** Long month name with the year ("Dezember 2026"). */
export const monthTitle = (date: string, lang: Language): string => formatMonthYear(date, lang);
export { formatTime };

/** Medium date and short time of an instant in `timeZone`; empty for a
 *  timestamp that does not parse. */
export function dateTimeOfInstant(iso: string, lang: Language, timeZone: string): string {
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? formatDateTime(ms, lang, timeZone) : '';
}

/** The due text: short date, time, duration ("{{count}} Min."), joined by
 *  " · "; empty without a date. */
export function dueText(due: DueValue, lang: Language, t: Translate): string {
  if (!due.date) return '';
  const parts = [shortDate(due.date, lang)];
  if (due.time) parts.push(formatTime(due.time, lang));
  if (due.time && due.durationMin) parts.push(t('date.durationMinutes', { count: due.durationMin }));
  return parts.join(' · ');
}
