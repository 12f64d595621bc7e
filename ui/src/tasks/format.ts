/** Date, time and due-text formatting of the task views. Calendar dates are
 *  formatted as UTC midnight of their day so the weekday never shifts with
 *  the time zone. */
import { dateToUtcMs } from '../core/util/dates';
import type { DueValue } from './logic/due';
import type { Language } from './logic/dateTokens';
import type { Translate } from './env';

const cache = new Map<string, Intl.DateTimeFormat>();
function fmt(lang: Language, key: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const k = `${lang}|${key}`;
  let f = cache.get(k);
  if (!f) cache.set(k, (f = new Intl.DateTimeFormat(lang, { timeZone: 'UTC', ...options })));
  return f;
}

function utc(date: string): number {
  const ms = dateToUtcMs(date);
  if (Number.isNaN(ms)) throw new Error(`Kein ISO-Datum: ${date}`);
  return ms;
}

/** Weekday short, day, month short ("Mi., 9. Dez."). */
export function shortDate(date: string, lang: Language): string {
  return fmt(lang, 'short', { weekday: 'short', day: 'numeric', month: 'short' }).format(utc(date));
}

/** Weekday long, day, month long ("Mittwoch, 9. Dezember"). */
export function longDate(date: string, lang: Language): string {
  return fmt(lang, 'long', { weekday: 'long', day: 'numeric', month: 'long' }).format(utc(date));
}

/** The long weekday name of a date ("Dienstag"). */
export function weekdayName(date: string, lang: Language): string {
  return fmt(lang, 'weekday', { weekday: 'long' }).format(utc(date));
}

/** Short weekday name ("Mo"). */
export function weekdayShort(date: string, lang: Language): string {
  return fmt(lang, 'weekdayShort', { weekday: 'short' }).format(utc(date));
}

/** Long month name with the year ("Dezember 2026"). */
export function monthTitle(date: string, lang: Language): string {
  return fmt(lang, 'month', { month: 'long', year: 'numeric' }).format(utc(date));
}

/** "HH:MM" for the language: hour numeric, minutes two digits. */
export function formatTime(time: string, lang: Language): string {
  const [h, m] = time.split(':').map(Number);
  return fmt(lang, 'time', { hour: 'numeric', minute: '2-digit' }).format(Date.UTC(2000, 0, 1, h ?? 0, m ?? 0));
}

/** Short date and short time of an instant in `timeZone`. */
export function dateTimeOfInstant(iso: string, lang: Language, timeZone: string): string {
  const ms = Date.parse(iso);
  if (!Number.isFinite(ms)) return '';
  let f: Intl.DateTimeFormat;
  try {
    f = new Intl.DateTimeFormat(lang, { timeZone, dateStyle: 'medium', timeStyle: 'short' });
  } catch {
    f = new Intl.DateTimeFormat(lang, { timeZone: 'UTC', dateStyle: 'medium', timeStyle: 'short' });
  }
  return f.format(ms);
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
