/** Which events belong to a day in the profile's time zone, in display order. */
import { addDays } from '../util/dates';
import type { CalendarEvent } from '../controller/serverData';
import { startOfZonedDay } from './zonedTime';

interface DayEvent extends Pick<CalendarEvent, 'id' | 'all_day' | 'starts_at' | 'ends_at'> {
  readonly start_date?: unknown;
  readonly end_date?: unknown;
}

/** All-day first, then by start, end and id (text comparison). */
export function compareEvents(a: DayEvent, b: DayEvent): number {
  if (a.all_day !== b.all_day) return a.all_day ? -1 : 1;
  const s = Date.parse(a.starts_at) - Date.parse(b.starts_at);
  if (s !== 0) return s;
  const e = Date.parse(a.ends_at) - Date.parse(b.ends_at);
  if (e !== 0) return e;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Whether the event belongs to `date`: an all-day event from `start_date`
 *  up to the day before `end_date`; a timed event that starts before the next
 *  midnight and ends after this midnight, or starts exactly at it. */
export function eventOnDay(e: DayEvent, date: string, timeZone: string): boolean {
  if (e.all_day) {
    return typeof e.start_date === 'string' && typeof e.end_date === 'string' && e.start_date <= date && e.end_date > date;
  }
  const dayStart = startOfZonedDay(date, timeZone);
  const nextStart = startOfZonedDay(addDays(date, 1), timeZone);
  const s = Date.parse(e.starts_at);
  const en = Date.parse(e.ends_at);
  return s < nextStart && (en > dayStart || s === dayStart);
}

export function eventsOfDay<E extends DayEvent>(events: readonly E[], date: string, timeZone: string): E[] {
  return events.filter((e) => eventOnDay(e, date, timeZone)).sort(compareEvents);
}

/** Up to 3 timed events that end after now and start before the next midnight. */
export function nextEvents<E extends DayEvent>(events: readonly E[], now: number, today: string, timeZone: string): E[] {
  const nextStart = startOfZonedDay(addDays(today, 1), timeZone);
  return events
    .filter((e) => !e.all_day && Date.parse(e.ends_at) > now && Date.parse(e.starts_at) < nextStart)
    .sort(compareEvents)
    .slice(0, 3);
}
