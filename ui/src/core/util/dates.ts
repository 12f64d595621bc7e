/** Arithmetic on calendar dates "YYYY-MM-DD", done on UTC days so the
 *  weekday never depends on a time zone. */

const DAY_MS = 86_400_000;

/** Milliseconds of UTC midnight of `date`, or NaN when it is not a date text. */
export function dateToUtcMs(date: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return NaN;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

/** The date text of the UTC day containing `ms`. */
export function utcMsToDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

export function addDays(date: string, days: number): string {
  return utcMsToDate(dateToUtcMs(date) + days * DAY_MS);
}

/** Weekday index, Monday 0 to Sunday 6. */
export function weekdayIndex(date: string): number {
  return (new Date(dateToUtcMs(date)).getUTCDay() + 6) % 7;
}

/** The Monday on or before `date`. */
export function mondayOnOrBefore(date: string): string {
  return addDays(date, -weekdayIndex(date));
}

/** Days between two dates (b − a). */
export function daysBetween(a: string, b: string): number {
  return Math.round((dateToUtcMs(b) - dateToUtcMs(a)) / DAY_MS);
}

/** Number of days of a month (month 1 to 12). */
export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** True when `date` is "YYYY-MM-DD" naming a day that exists (no 30 February,
 *  no month 13). The backend refuses other dates, so inputs are checked here
 *  before they become a mutation that would only be rejected later. */
export function isCalendarDate(date: string): boolean {
  const ms = dateToUtcMs(date);
  return !Number.isNaN(ms) && utcMsToDate(ms) === date;
}

export function formatDate(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}
