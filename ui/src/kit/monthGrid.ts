/** The month grid of the date picker and its keyboard moves. */
import { addDays, daysInMonth, formatDate, mondayOnOrBefore } from '../core/util/dates';

/** Weeks of the month containing `date`: six rows of seven days from the
 *  Monday on or before the 1st; days of other months are null; rows without
 *  a day of the month are dropped. */
export function monthGrid(date: string): (string | null)[][] {
  const first = `${date.slice(0, 8)}01`;
  const month = first.slice(0, 7);
  let day = mondayOnOrBefore(first);
  const rows: (string | null)[][] = [];
  for (let r = 0; r < 6; r++) {
    const row: (string | null)[] = [];
    for (let c = 0; c < 7; c++, day = addDays(day, 1)) row.push(day.startsWith(month) ? day : null);
    if (row.some((d) => d !== null)) rows.push(row);
  }
  return rows;
}

/** The same day `months` months away, clamped to that month's end. */
export function addMonths(date: string, months: number): string {
  const y = Number(date.slice(0, 4));
  const m = Number(date.slice(5, 7)) - 1 + months;
  const year = y + Math.floor(m / 12);
  const month = ((m % 12) + 12) % 12 + 1;
  return formatDate(year, month, Math.min(Number(date.slice(8, 10)), daysInMonth(year, month)));
}

export type GridKey = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown' | 'Home' | 'End' | 'PageUp' | 'PageDown';

/** Where the focused day goes for a key; a move onto a disabled past day
 *  lands on today instead. Null for keys the grid does not handle. */
export function moveFocus(focused: string, key: string, today: string, allowPast: boolean): string | null {
  let next: string;
  switch (key) {
    case 'ArrowLeft': next = addDays(focused, -1); break;
    case 'ArrowRight': next = addDays(focused, 1); break;
    case 'ArrowUp': next = addDays(focused, -7); break;
    case 'ArrowDown': next = addDays(focused, 7); break;
    case 'Home': next = mondayOnOrBefore(focused); break;
    case 'End': next = addDays(mondayOnOrBefore(focused), 6); break;
    case 'PageUp': next = addMonths(focused, -1); break;
    case 'PageDown': next = addMonths(focused, 1); break;
    default: return null;
  }
  return !allowPast && next < today ? today : next;
}
