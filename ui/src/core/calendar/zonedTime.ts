/** Wall-clock arithmetic in the profile's time zone. Calendar positions are
 *  clock-time minutes (hours × 60 + minutes as shown on a clock), never
 *  minutes elapsed since midnight: on a daylight-saving day the two differ
 *  by an hour, and tasks, hour rows and events must share one scale. */
import { TZDate } from '@date-fns/tz';

export const DAY_MINUTES = 1440;

function zoned(ms: number, timeZone: string): TZDate {
  const d = new TZDate(ms, timeZone);
  return Number.isNaN(d.getTime()) ? new TZDate(ms, 'UTC') : d;
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

/** The date and clock-time minute of instant `ms` in `timeZone`. */
export function zonedParts(ms: number, timeZone: string): { date: string; minute: number } {
  const d = zoned(ms, timeZone);
  return {
    date: `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
    minute: d.getHours() * 60 + d.getMinutes(),
  };
}

/** The instant the day `date` begins in `timeZone` (its first existing minute). */
export function startOfZonedDay(date: string, timeZone: string): number {
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const t = new TZDate(y, m - 1, d, 0, 0, timeZone);
  return Number.isNaN(t.getTime()) ? Date.UTC(y, m - 1, d) : t.getTime();
}

/** Whether clock time `minute` exists on `date` in `timeZone` (it does not
 *  inside a spring-forward gap). */
export function localTimeExists(date: string, minute: number, timeZone: string): boolean {
  if (minute < 0 || minute >= DAY_MINUTES) return false;
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const t = new TZDate(y, m - 1, d, Math.floor(minute / 60), minute % 60, timeZone);
  if (Number.isNaN(t.getTime())) return true;
  const back = zonedParts(t.getTime(), timeZone);
  return back.date === date && back.minute === minute;
}

/** "HH:MM" of a clock-time minute. */
export function minuteToTime(minute: number): string {
  return `${pad(Math.floor(minute / 60))}:${pad(minute % 60)}`;
}

/** Clock-time minute of "HH:MM" (or "HH:MM:SS"), or null. */
export function timeToMinute(time: string | null | undefined): number | null {
  const m = /^(\d{2}):(\d{2})(?::\d{2})?$/.exec(time ?? '');
  if (!m) return null;
  const h = Number(m[1]);
  const mi = Number(m[2]);
  return h < 24 && mi < 60 ? h * 60 + mi : null;
}
