/** Calendar-date helpers the task views share: week boundaries, the default
 *  dates of the tabs and quick picks, and the day a task was completed.
 *  Dates are "YYYY-MM-DD" texts; arithmetic runs on UTC days. */
import { todayIn } from '../../core';
import { addDays, weekdayIndex } from '../../core/util/dates';

/** The Sunday that ends the Monday-to-Sunday week containing `today`. */
export function endOfWeek(today: string): string {
  return addDays(today, 6 - weekdayIndex(today));
}

/** The Monday of the week after `today`'s week. */
export function nextMonday(today: string): string {
  return addDays(today, 7 - weekdayIndex(today));
}

/** Default date of a task created in "Diese Woche": the Friday of this week
 *  on Monday to Friday (today on a Friday), the Sunday on the weekend. */
export function weekDefaultDate(today: string): string {
  const wd = weekdayIndex(today);
  return wd <= 4 ? addDays(today, 4 - wd) : endOfWeek(today);
}

/** The "Freitag" quick pick: this week's Friday (today on a Friday), the next
 *  Friday on Saturday and Sunday. */
export function fridayPick(today: string): string {
  const wd = weekdayIndex(today);
  return wd <= 4 ? addDays(today, 4 - wd) : addDays(today, 11 - wd);
}

/** The calendar date of an ISO instant in `timeZone`, or null when the text
 *  is not a valid instant. */
export function dateOfInstant(iso: string | null, timeZone: string): string | null {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? todayIn(timeZone, ms) : null;
}

export { addDays, weekdayIndex };

/** The date picker's quick picks as text keys and dates: today, tomorrow,
 *  the Friday pick and next Monday. */
export function quickPickDates(today: string): readonly (readonly [key: string, date: string])[] {
  return [
    ['date.today', today],
    ['date.tomorrow', addDays(today, 1)],
    ['date.friday', fridayPick(today)],
    ['date.nextWeek', nextMonday(today)],
  ];
}
