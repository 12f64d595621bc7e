/** What the calendar view draws for its shown days: the events of the
 *  calendars that are shown, the timed tasks of the user, their placement,
 *  the visible hour range and the tasks still to schedule. */
import { calendarShown, type CalendarConnection, type FullCalendarEvent } from '../../core/calendar/parse';
import { eventsOfDay } from '../../core/calendar/eventDays';
import { DEFAULT_DURATION, eventMinutes, place, visibleRange, type Block, type Unplaced } from '../../core/calendar/placement';
import { DAY_MINUTES, timeToMinute } from '../../core/calendar/zonedTime';
import type { CalendarEvent, Connection } from '../../core/controller/serverData';
import type { Task } from '../../core/entities/types';
import { isMine } from '../../core/entities/predicates';
import { compareListOrder } from '../../tasks/logic/membership';

export type CalendarBlock = Block<FullCalendarEvent | Task>;

export interface DayModel {
  readonly date: string;
  readonly allDay: readonly FullCalendarEvent[];
  readonly blocks: readonly CalendarBlock[];
}

/** Events whose calendar is shown: by the connection's selection, else the
 *  calendar's default; events of unknown calendars stay. */
export function shownEvents(events: readonly CalendarEvent[], connections: readonly Connection[]): FullCalendarEvent[] {
  const byId = new Map(connections.map((c) => [c.id, c as CalendarConnection]));
  return (events as readonly FullCalendarEvent[]).filter((e) => {
    const c = e.integration_id ? byId.get(e.integration_id) : undefined;
    const cal = c?.calendars?.find((k) => k.id === e.calendar_id);
    return !c || !cal || calendarShown(c, cal);
  });
}

function timedTask(t: Task, userId: string): boolean {
  return isMine(t, userId) && t.parent_task_id === null && !t.deleted_at && t.due_date !== null && timeToMinute(t.due_time) !== null;
}

export function dayModel(date: string, events: readonly FullCalendarEvent[], tasks: readonly Task[], userId: string, timeZone: string): DayModel {
  const day = eventsOfDay(events, date, timeZone);
  const unplaced: Unplaced<FullCalendarEvent | Task>[] = [];
  for (const e of day) {
    if (e.all_day) continue;
    const m = eventMinutes(e, date, timeZone);
    unplaced.push({ kind: 'event', id: e.id, item: e, start: m.start, end: m.end });
  }
  for (const t of tasks) {
    if (!timedTask(t, userId) || t.due_date !== date) continue;
    const start = timeToMinute(t.due_time)!;
    unplaced.push({ kind: 'task', id: t.id, item: t, start, end: Math.min(DAY_MINUTES, start + (t.duration_min ?? DEFAULT_DURATION)) });
  }
  return { date, allDay: day.filter((e) => e.all_day), blocks: place(unplaced) };
}

interface ShownRows {
  readonly shown: readonly FullCalendarEvent[];
  readonly byTasks: WeakMap<readonly Task[], Map<string, DayModel>>;
}

// Day models of unchanged rows, for as long as the rows live: the view is
// mounted afresh whenever the user comes back to it or steps between weeks,
// and placing a crowded week takes several milliseconds. The replica hands
// out new arrays on every change, so a changed row is never served stale.
const modelCache = new WeakMap<readonly CalendarEvent[], WeakMap<readonly Connection[], ShownRows>>();

/** The models of `dates`: the same objects as before while the events,
 *  connections and tasks arrays are the same. */
export function dayModels(
  dates: readonly string[], events: readonly CalendarEvent[], connections: readonly Connection[], tasks: readonly Task[], userId: string, timeZone: string,
): DayModel[] {
  let byConnections = modelCache.get(events);
  if (!byConnections) modelCache.set(events, (byConnections = new WeakMap()));
  let rows = byConnections.get(connections);
  if (!rows) byConnections.set(connections, (rows = { shown: shownEvents(events, connections), byTasks: new WeakMap() }));
  let days = rows.byTasks.get(tasks);
  if (!days) rows.byTasks.set(tasks, (days = new Map()));
  return dates.map((date) => {
    const key = `${date} ${userId} ${timeZone}`;
    let model = days.get(key);
    if (!model) days.set(key, (model = dayModel(date, rows.shown, tasks, userId, timeZone)));
    return model;
  });
}

export function rangeOf(days: readonly DayModel[]): { start: number; end: number } {
  return visibleRange(days.flatMap((d) => d.blocks));
}

/** Open top-level tasks of the user without a time, undated or dated on or
 *  before the last shown day, in list order. */
export function toSchedule(tasks: readonly Task[], userId: string, lastDay: string): Task[] {
  return tasks
    .filter((t) => isMine(t, userId) && t.status !== 'done' && t.parent_task_id === null && !t.deleted_at && t.due_time === null && (t.due_date === null || t.due_date <= lastDay))
    .sort(compareListOrder);
}
