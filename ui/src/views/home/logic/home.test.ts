import { beforeAll, describe, expect, it } from 'vitest';
import type { CalendarEvent, Task } from '../../../core';
import { ME, OTHER, task } from '../../../tasks/testing/fixtures';
import { TextCatalogue } from '../../../texts/catalogue';
import { freeSlots, nextEvents } from './calendar';
import { greetingAt, summaryText, todaySummary } from './greeting';
import { homeNotification } from './notifications';
import { clockText, instantOf } from './zone';

// The machine's zone is far from every profile zone below, so any use of
// machine-local time shows up as a wrong hour or date.
beforeAll(() => {
  process.env.TZ = 'Pacific/Kiritimati';
});

describe('greeting by the hour in the profile time zone', () => {
  it.each([
    ['04:59', 'night'],
    ['05:00', 'morning'],
    ['10:59', 'morning'],
    ['11:00', 'day'],
    ['16:59', 'day'],
    ['17:00', 'evening'],
    ['21:59', 'evening'],
    ['22:00', 'night'],
    ['00:30', 'night'],
  ])('%s in New York → %s', (time, key) => {
    expect(new Date().getTimezoneOffset()).toBe(-14 * 60);
    expect(greetingAt(instantOf('2026-03-20', time, 'America/New_York'), 'America/New_York')).toBe(key);
  });
});

describe('today summary', () => {
  const tz = 'Europe/Berlin';
  const today = '2026-03-20';
  const ctx = { userId: ME, today, timeZone: tz };
  const doneToday = (over: Partial<Task> = {}) => task({ status: 'done', due_date: today, completed_at: '2026-03-20T08:00:00.000Z', ...over });
  const catalogue = new TextCatalogue('de');
  const en = new TextCatalogue('en');
  it.each([
    { name: 'nothing today', tasks: [task({ due_date: '2026-03-21' })], de: 'Heute steht nichts an.', en: 'Nothing on for today.', doneOf: '0 von 0 erledigt' },
    { name: 'all done', tasks: [doneToday(), doneToday()], de: 'Alles erledigt. Zeit für eine kurze Pause.', en: 'All done. Time for a short break.', doneOf: '2 von 2 erledigt' },
    {
      name: 'open with overdue',
      tasks: [task({ due_date: '2026-03-18' }), task({ due_date: today }), doneToday()],
      de: 'Heute sind noch 2 Tasks offen, davon 1 überfällig.',
      en: '2 tasks are still open today, 1 of them overdue.',
      doneOf: '1 von 3 erledigt',
    },
    {
      name: 'one of three open',
      tasks: [task({ due_date: today }), doneToday(), doneToday({ due_date: '2026-03-10' })],
      de: 'Heute ist noch 1 Task offen.',
      en: '1 task is still open today.',
      doneOf: '2 von 3 erledigt',
    },
    {
      // Done earlier, others' tasks and tasks done today but due later do not count.
      name: 'only today counts',
      tasks: [
        task({ status: 'done', due_date: today, completed_at: '2026-03-19T08:00:00.000Z' }),
        task({ due_date: today, created_by: OTHER }),
        task({ due_date: today }),
      ],
      de: 'Heute ist noch 1 Task offen.',
      en: '1 task is still open today.',
      doneOf: '0 von 1 erledigt',
    },
  ])('$name', ({ tasks, de, en: english, doneOf }) => {
    const s = todaySummary(tasks, ctx);
    const { key, values } = summaryText(s);
    expect(catalogue.t(key, values)).toBe(de);
    expect(en.t(key, values)).toBe(english);
    expect(catalogue.t('home.doneOf', { done: s.done, total: s.total })).toBe(doneOf);
  });
});

function event(over: Partial<CalendarEvent> & { id: string }): CalendarEvent {
  return {
    integration_id: 'i1', calendar_id: 'c1', calendar_name: 'Arbeit', title: over.id, starts_at: '', ends_at: '', all_day: false,
    start_date: null, end_date: null, busy: true, ...over,
  } as CalendarEvent;
}

describe('free slots', () => {
  const tz = 'Europe/Berlin';
  const at = (date: string, time: string) => instantOf(date, time, tz);
  const timed = (id: string, from: string, to: string, over: Partial<CalendarEvent> = {}, date = '2026-03-20') =>
    event({ id, starts_at: new Date(at(date, from)).toISOString(), ends_at: new Date(at(date, to)).toISOString(), ...over });
  const show = (date: string, over: { now?: string; events?: CalendarEvent[]; tasks?: Task[] }) =>
    freeSlots({
      date, timeZone: tz, events: over.events ?? [], tasks: over.tasks ?? [], userId: ME,
      ...(over.now ? { nowMs: at(date, over.now) } : {}),
    }).map((s) => `${clockText(s.start, tz)}–${clockText(s.end, tz)}`);

  it.each([
    { name: '17:40 with nothing busy leaves 20 minutes: no slot', now: '17:40', want: [] },
    { name: 'now 09:02 starts at 09:05', now: '09:02', want: ['09:05–18:00'] },
    { name: 'now exactly 09:05 stays', now: '09:05', want: ['09:05–18:00'] },
    { name: 'before work the window starts at 08:00', now: '06:10', want: ['08:00–18:00'] },
    { name: 'a busy all-day event leaves nothing', events: [event({ id: 'a', all_day: true, start_date: '2026-03-19', end_date: '2026-03-21' })], want: [] },
    { name: 'a free all-day event leaves the day free', events: [event({ id: 'a', all_day: true, busy: false, start_date: '2026-03-20', end_date: '2026-03-21' })], want: ['08:00–18:00'] },
    { name: 'an all-day event that ended yesterday does not block', events: [event({ id: 'a', all_day: true, start_date: '2026-03-19', end_date: '2026-03-20' })], want: ['08:00–18:00'] },
    { name: 'a task at 10:00 without duration blocks 30 minutes', tasks: [task({ due_date: '2026-03-20', due_time: '10:00' })], want: ['08:00–10:00', '10:30–18:00'] },
    {
      name: 'done, other people’s and other days’ tasks do not block; a duration does',
      tasks: [
        task({ due_date: '2026-03-20', due_time: '09:00', status: 'done' }),
        task({ due_date: '2026-03-20', due_time: '09:00', created_by: OTHER }),
        task({ due_date: '2026-03-21', due_time: '09:00' }),
        task({ due_date: '2026-03-20', due_time: '16:00', duration_min: 120 }),
      ],
      want: ['08:00–16:00'],
    },
    { name: 'a 29-minute gap is no slot', events: [timed('a', '08:00', '09:00'), timed('b', '09:29', '18:00')], want: [] },
    { name: 'a 30-minute gap is one', events: [timed('a', '08:00', '09:00'), timed('b', '09:30', '18:00')], want: ['09:00–09:30'] },
    {
      name: 'overlapping events',
      events: [timed('a', '09:00', '11:00'), timed('b', '10:00', '10:30'), timed('c', '10:45', '12:00'), timed('d', '07:00', '08:20')],
      want: ['08:20–09:00', '12:00–18:00'],
    },
    { name: 'an event that is not busy is ignored', events: [timed('a', '09:00', '17:00', { busy: false })], want: ['08:00–18:00'] },
    { name: 'an event over the window end cuts the last slot', events: [timed('a', '17:45', '19:00')], now: '08:00', want: ['08:00–17:45'] },
  ])('$name', ({ now, events, tasks, want }) => {
    expect(show('2026-03-20', { ...(now ? { now } : {}), ...(events ? { events } : {}), ...(tasks ? { tasks } : {}) })).toEqual(want);
  });

  it.each([
    // Clocks go forward on 29 March and back on 25 October: the working day is
    // still 08:00–18:00 local, at a different UTC offset than the day before.
    ['2026-03-28', '2026-03-28T07:00:00.000Z', '2026-03-28T17:00:00.000Z'],
    ['2026-03-29', '2026-03-29T06:00:00.000Z', '2026-03-29T16:00:00.000Z'],
    ['2026-10-25', '2026-10-25T07:00:00.000Z', '2026-10-25T17:00:00.000Z'],
  ])('daylight saving: %s', (date, start, end) => {
    const slots = freeSlots({ date, timeZone: tz, events: [], tasks: [task({ due_date: date, due_time: '12:00' })], userId: ME });
    expect(new Date(slots[0]!.start).toISOString()).toBe(start);
    expect(new Date(slots[1]!.end).toISOString()).toBe(end);
    expect(slots.map((s) => `${clockText(s.start, tz)}–${clockText(s.end, tz)}`)).toEqual(['08:00–12:00', '12:30–18:00']);
  });
});

describe('next events', () => {
  it('timed only, ending after now, starting before midnight in the profile zone, at most three in order', () => {
    const tz = 'America/New_York';
    const at = (date: string, time: string) => new Date(instantOf(date, time, tz)).toISOString();
    const events = [
      event({ id: 'allday', all_day: true, start_date: '2026-03-20', end_date: '2026-03-21', starts_at: at('2026-03-20', '00:00'), ends_at: at('2026-03-21', '00:00') }),
      event({ id: 'over', starts_at: at('2026-03-20', '08:00'), ends_at: at('2026-03-20', '09:00') }),
      event({ id: 'running', starts_at: at('2026-03-20', '09:00'), ends_at: at('2026-03-20', '10:30') }),
      event({ id: 'z', starts_at: at('2026-03-20', '15:00'), ends_at: at('2026-03-20', '16:00') }),
      event({ id: 'a', starts_at: at('2026-03-20', '15:00'), ends_at: at('2026-03-20', '16:00') }),
      event({ id: 'short', starts_at: at('2026-03-20', '15:00'), ends_at: at('2026-03-20', '15:30') }),
      event({ id: 'tomorrow', starts_at: at('2026-03-21', '00:00'), ends_at: at('2026-03-21', '01:00') }),
    ];
    expect(nextEvents(events, instantOf('2026-03-20', '10:00', tz), tz).map((e) => e.id)).toEqual(['running', 'short', 'a']);
  });
});

describe('notification rows', () => {
  it.each([
    [{ kind: 'task_assigned', payload: { task_id: 't1', by_name: 'Ben' } }, { taskId: 't1', byName: 'Ben', name: null }],
    [{ kind: 'invite', payload: { invite_id: 'i1', project_id: 'p1', name: 'Haus', by_name: 5 } }, { inviteId: 'i1', projectId: 'p1', name: 'Haus', byName: null }],
    // Already parsed notifications keep their own fields.
    [{ kind: 'invite_accepted', payload: null, projectId: 'p2', name: 'Garten', byName: 'Eva' }, { projectId: 'p2', name: 'Garten', byName: 'Eva' }],
  ])('%j', (n, want) => {
    expect(homeNotification({ id: 'n', read_at: null, created_at: '', ...n } as never)).toMatchObject(want);
  });
  it('drops unknown kinds', () => {
    expect(homeNotification({ id: 'n', kind: 'digest', payload: {}, read_at: null, created_at: '' })).toBeNull();
  });
});
