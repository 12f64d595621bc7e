/** Which events belong to a day in the profile's time zone, in display order. */
import { addDays } from '../util/dates';
import type { CalendarEvent } from '../controller/serverData';
import { startOfZonedDay } from './zonedTime';

interface DayEvent extends Pick<CalendarEvent, 'id' | 'all_day' | 'starts_at' | 'ends_at'> {
  readonly start_date?: unknown;
  readonly end_date?: unknown;
}

// Parsed instants per event row: the views ask for them many times per render.
const parsed = new WeakMap<object, { s: number; e: number }>();
function instants(ev: DayEvent): { s: number; e: number } {
  let p = parsed.get(ev);
  if (!p) parsed.set(ev, (p = { s: Date.parse(ev.starts_at), e: Date.parse(ev.ends_at) }));
  return p;
}

/** All-day first, then by start, end and id (text comparison). */
export function compareEvents(a: DayEvent, b: DayEvent): number {
  if (a.all_day !== b.all_day) return a.all_day ? -1 : 1;
  const ia = instants(a);
  const ib = instants(b);
  const s = ia.s - ib.s;
  if (s !== 0) return s;
  const e = ia.e - ib.e;
  if (e !== 0) return e;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Whether the event belongs to `date`: an all-day event from `start_date`
 *  up to the day before `end_date`; a timed event that starts before the next
 *  midnight and ends after this midnight, or starts exactly at it. */
export function eventOnDay(e: DayEvent, date: string, timeZone: string): boolean {
  return onDay(e, date, startOfZonedDay(date, timeZone), startOfZonedDay(addDays(date, 1), timeZone));
}

function onDay(e: DayEvent, date: string, dayStart: number, nextStart: number): boolean {
  if (e.all_day) {
    return typeof e.start_date === 'string' && typeof e.end_date === 'string' && e.start_date <= date && e.end_date > date;
  }
  const { s, e: en } = instants(e);
  return s < nextStart && (en > dayStart || s === dayStart);
}

export function eventsOfDay<E extends DayEvent>(events: readonly E[], date: string, timeZone: string): E[] {
  const dayStart = startOfZonedDay(date, timeZone);
  const nextStart = startOfZonedDay(addDays(date, 1), timeZone);
  return events.filter((e) => onDay(e, date, dayStart, nextStart)).sort(compareEvents);
}

/** Up to 3 timed events that end after now and start before the next midnight. */
export function nextEvents<E extends DayEvent>(events: readonly E[], now: number, today: string, timeZone: string): E[] {
  const nextStart = startOfZonedDay(addDays(today, 1), timeZone);
  return events
    .filter((e) => !e.all_day && instants(e).e > now && instants(e).s < nextStart)
    .sort(compareEvents)
    .slice(0, 3);
}
