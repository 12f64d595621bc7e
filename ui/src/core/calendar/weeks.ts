/** The days a calendar view shows and the ISO week number of its title. */
import { addDays, dateToUtcMs, mondayOnOrBefore, weekdayIndex } from '../util/dates';

/** ISO 8601 week number of `date` (the week with the year's first Thursday is week 1). */
export function isoWeek(date: string): number {
  const thursday = addDays(date, 3 - weekdayIndex(date));
  const yearStart = Date.UTC(Number(thursday.slice(0, 4)), 0, 1);
  return Math.floor((dateToUtcMs(thursday) - yearStart) / 86_400_000 / 7) + 1;
}

/** Monday to Friday of the week of `date` when the week is shown, else `date`. */
export function shownDays(date: string, week: boolean): string[] {
  if (!week) return [date];
  const monday = mondayOnOrBefore(date);
  return [0, 1, 2, 3, 4].map((i) => addDays(monday, i));
}
