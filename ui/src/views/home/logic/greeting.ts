/** The greeting block: greeting by the hour in the profile time zone and
 *  the summary of today's list. */
import { isOverdue, type Task } from '../../../core';
import { completedOn, listParts, type ListParts } from '../../../tasks/logic/membership';
import { wallClock } from './zone';

export type GreetingKey = 'morning' | 'day' | 'evening' | 'night';

/** 5–10 morning, 11–16 day, 17–21 evening, otherwise night. */
export function greetingKey(hour: number): GreetingKey {
  if (hour >= 5 && hour <= 10) return 'morning';
  if (hour >= 11 && hour <= 16) return 'day';
  if (hour >= 17 && hour <= 21) return 'evening';
  return 'night';
}

export function greetingAt(nowMs: number, timeZone: string): GreetingKey {
  return greetingKey(wallClock(nowMs, timeZone).hour);
}

export interface TodaySummary {
  readonly parts: ListParts;
  readonly open: number;
  readonly overdue: number;
  /** Done items completed today. */
  readonly done: number;
  readonly total: number;
}

export interface TodayContext {
  readonly userId: string;
  readonly today: string;
  readonly timeZone: string;
}

/** The `today` list split as the task views split it, with its counts. */
export function todaySummary(tasks: readonly Task[], ctx: TodayContext): TodaySummary {
  const parts = listParts(tasks, 'today', ctx);
  const open = parts.main.length;
  const overdue = parts.main.filter((x) => isOverdue(x, ctx.today)).length;
  const done = parts.done.filter((x) => completedOn(x, ctx.timeZone) === ctx.today).length;
  return { parts, open, overdue, done, total: open + done };
}

/** The summary text's key and values. */
export function summaryText(s: Pick<TodaySummary, 'open' | 'overdue' | 'total'>): { key: string; values?: Record<string, number> } {
  if (s.total === 0) return { key: 'home.summary.empty' };
  if (s.open === 0) return { key: 'home.summary.allDone' };
  if (s.overdue > 0) return { key: 'home.summary.openOverdue', values: { count: s.open, overdue: s.overdue } };
  return { key: 'home.summary.open', values: { count: s.open } };
}
