/** The next due date of a recurring task. */
import {
  addDays,
  dateToUtcMs,
  daysBetween,
  daysInMonth,
  formatDate,
  mondayOnOrBefore,
  weekdayIndex,
} from '../util/dates';
import { WEEKDAYS, parseRule } from './rule';

/** The due date after `dueDate` under `ruleText`, or null when the rule does
 *  not parse (or the date is not a date text). */
export function nextDueDate(ruleText: string | null | undefined, dueDate: string): string | null {
  const rule = parseRule(ruleText);
  if (!rule || Number.isNaN(dateToUtcMs(dueDate))) return null;
  switch (rule.freq) {
    case 'DAILY':
      return addDays(dueDate, rule.interval);
    case 'WEEKLY': {
      const base = mondayOnOrBefore(dueDate);
      const limit = 7 * (rule.interval + 1);
      for (let offset = 1; offset <= limit; offset++) {
        const candidate = addDays(dueDate, offset);
        const weeks = Math.round(daysBetween(base, mondayOnOrBefore(candidate)) / 7);
        if (weeks % rule.interval === 0 && rule.byDay.includes(WEEKDAYS[weekdayIndex(candidate)]!)) return candidate;
      }
      return null;
    }
    case 'MONTHLY': {
      const year = Number(dueDate.slice(0, 4));
      const month = Number(dueDate.slice(5, 7));
      const day = Number(dueDate.slice(8, 10));
      const target = (y: number, m: number) => {
        const len = daysInMonth(y, m);
        return rule.byMonthDay === -1 ? len : Math.min(rule.byMonthDay, len);
      };
      const sameMonth = target(year, month);
      if (sameMonth > day) return formatDate(year, month, sameMonth);
      const index = year * 12 + (month - 1) + rule.interval;
      const y = Math.floor(index / 12);
      const m = (index % 12) + 1;
      return formatDate(y, m, target(y, m));
    }
  }
}
