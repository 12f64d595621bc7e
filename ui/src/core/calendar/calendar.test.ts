import { describe, expect, it } from 'vitest';
import { calendarShown, normaliseTasksConfig, parseConnections, parseEvents, selectionAfterToggle, type CalendarConnection } from './parse';
import { eventOnDay, eventsOfDay } from './eventDays';
import { eventMinutes, place, visibleRange, type Unplaced } from './placement';
import { dialogDefaultStart, moveTask, scheduleTask, type SchedulableTask } from './schedule';
import { connectUrlAllowed, isOutlookLink, safeEventLink } from './links';
import { isoWeek, shownDays } from './weeks';
import { addDays } from '../util/dates';

const conn = (over: Record<string, unknown> = {}) => ({
  id: 'c1',
  provider: 'google',
  status: 'active',
  account_email: 'a@example.at',
  last_sync_at: null,
  last_error: null,
  ...over,
});
const without = (key: string) => {
  const c: Record<string, unknown> = conn();
  delete c[key];
  return c;
};

describe('connection parsing', () => {
  it.each([
    ['missing id', without('id')],
    ['unknown status', conn({ status: 'paused' })],
    ['missing last_error key', without('last_error')],
    ['missing account_email key', without('account_email')],
    ['missing last_sync_at key', without('last_sync_at')],
    ['not an object', 'c1'],
  ])('%s rejects the whole list', (_name, bad) => {
    expect(parseConnections([conn({ id: 'ok' }), bad])).toBeNull();
  });

  it('rejects an answer that is not a list', () => {
    expect(parseConnections({ id: 'c1' })).toBeNull();
  });

  it.each([
    ['provider "x" reads as google', conn({ provider: 'x' }), (c: CalendarConnection) => c.provider, 'google'],
    ['null texts are accepted', conn(), (c: CalendarConnection) => [c.account_email, c.last_sync_at], ['a@example.at', null]],
    ['malformed flags fall back to false', conn({ tasks_account: 'yes', blocks_target: 1 }), (c: CalendarConnection) => [c.tasks_account, c.blocks_target], [false, false]],
    ['no calendars before the first sync', conn(), (c: CalendarConnection) => c.calendars, null],
    [
      'upper-case colour reads as none, malformed booleans as false',
      conn({ calendars: [{ id: 'w', name: 'Work', color: '#1A73E8', primary: 'y', default: true }, { id: 'p', name: 'P', color: '#1a73e8' }, { name: 'no id' }] }),
      (c: CalendarConnection) => c.calendars,
      [
        { id: 'w', name: 'Work', color: null, primary: false, default: true },
        { id: 'p', name: 'P', color: '#1a73e8', primary: false, default: false },
      ],
    ],
    ['selection keeps boolean entries only', conn({ calendar_selection: { a: true, b: 'no', '': true } }), (c: CalendarConnection) => c.calendar_selection, { a: true }],
    ['google can always write', conn({ scopes: [] }), (c: CalendarConnection) => c.can_write, true],
    ['microsoft read-only cannot write', conn({ provider: 'microsoft', scopes: ['Calendars.Read'] }), (c: CalendarConnection) => c.can_write, false],
    ['microsoft Calendars.ReadWrite can write', conn({ provider: 'microsoft', scopes: ['calendars.READWRITE'] }), (c: CalendarConnection) => c.can_write, true],
    ['microsoft Graph form can write', conn({ provider: 'microsoft', scopes: ['https://graph.microsoft.com/Calendars.ReadWrite'] }), (c: CalendarConnection) => c.can_write, true],
    ['microsoft without scopes cannot write', conn({ provider: 'microsoft', scopes: 'Calendars.ReadWrite' }), (c: CalendarConnection) => c.can_write, false],
    [
      'task list states: unknown status reads as ok',
      conn({ google_tasklist_state: { L1: { localListId: 'x', status: 'weird' }, L2: { status: 'list_missing' } } }),
      (c: CalendarConnection) => c.tasks.states,
      { L1: { localListId: 'x', status: 'ok' }, L2: { localListId: null, status: 'list_missing' } },
    ],
  ])('%s', (_name, row, pick, want) => {
    const list = parseConnections([row]);
    expect(list).not.toBeNull();
    expect(pick(list![0]!)).toEqual(want);
  });
});

describe('tasks_config normalisation', () => {
  const U1 = '6f1c0a52-8a53-4a5e-9a7f-0c5e4b1d2a31';
  const DEFAULT = { mode: 'lists', lists: [{ id: '@default', target: 'new' }] };
  const SEPARATE = { mode: 'separate', lists: [] };
  it.each([
    ['absent', undefined, DEFAULT],
    ['null', null, DEFAULT],
    ['empty object', {}, DEFAULT],
    ['valid lists mode', { mode: 'lists', lists: [{ id: ' L1 ', target: U1.toUpperCase() }, { id: 'L2', target: 'new' }, { id: 'L3', target: 'new' }] }, { mode: 'lists', lists: [{ id: 'L1', target: U1.toUpperCase() }, { id: 'L2', target: 'new' }, { id: 'L3', target: 'new' }] }],
    ['valid separate mode', { mode: 'separate', lists: [] }, SEPARATE],
    ['same Google list twice', { mode: 'lists', lists: [{ id: 'L1', target: 'new' }, { id: 'L1', target: 'new' }] }, SEPARATE],
    ['same Google list twice after trimming', { mode: 'lists', lists: [{ id: 'L1', target: 'new' }, { id: ' L1', target: 'new' }] }, SEPARATE],
    ['same target twice (either case)', { mode: 'lists', lists: [{ id: 'L1', target: U1 }, { id: 'L2', target: U1.toUpperCase() }] }, SEPARATE],
    ['unknown mode', { mode: 'both', lists: [] }, SEPARATE],
    ['extra field', { mode: 'lists', lists: [], extra: 1 }, SEPARATE],
    ['target not a uuid', { mode: 'lists', lists: [{ id: 'L1', target: 'inbox' }] }, SEPARATE],
    ['empty list id', { mode: 'lists', lists: [{ id: '  ', target: 'new' }] }, SEPARATE],
    ['list id over 200', { mode: 'lists', lists: [{ id: 'x'.repeat(201), target: 'new' }] }, SEPARATE],
    ['51 entries', { mode: 'lists', lists: Array.from({ length: 51 }, (_, i) => ({ id: `L${i}`, target: 'new' })) }, SEPARATE],
    ['not an object', 'lists', SEPARATE],
  ])('%s', (_name, raw, want) => {
    expect(normaliseTasksConfig(raw)).toEqual(want);
  });
});

const ev = (over: Record<string, unknown> = {}) => ({
  id: 'e1',
  integration_id: 'c1',
  calendar_id: 'work',
  calendar_name: 'Arbeit',
  calendar_color: '#1a73e8',
  external_id: 'x',
  title: 'Meeting',
  starts_at: '2025-03-10T09:00:00.000Z',
  ends_at: '2025-03-10T10:00:00.000Z',
  all_day: false,
  start_date: null,
  end_date: null,
  busy: true,
  location: null,
  meeting_url: null,
  html_link: null,
  ...over,
});

describe('event parsing', () => {
  it.each([
    ['missing title key', (() => { const e: Record<string, unknown> = ev(); delete e.title; return e; })()],
    ['all_day not boolean', ev({ all_day: 'no' })],
    ['unreadable start', ev({ starts_at: 'soon' })],
    ['start_date not a date', ev({ start_date: '1.3.2025' })],
    ['location a number', ev({ location: 4 })],
  ])('%s rejects the whole list', (_n, bad) => {
    expect(parseEvents([ev({ id: 'ok' }), bad])).toBeNull();
  });
  it('falls back for integration_id and colour only', () => {
    const [e] = parseEvents([ev({ integration_id: 5, calendar_color: '#ABCDEF' })])!;
    expect(e!.integration_id).toBeNull();
    expect(e!.calendar_color).toBeNull();
  });
});

describe('calendar selection', () => {
  const c = parseConnections([
    conn({ calendars: [{ id: 'a', name: 'A', default: true }, { id: 'b', name: 'B', default: false }], calendar_selection: { b: true } }),
  ])![0]!;
  it.each([
    ['hiding a default calendar stores false', 'a', false, { a: false, b: true }],
    ['showing a default calendar again drops its entry', 'a', true, { b: true }],
    ['hiding a non-default calendar drops its entry', 'b', false, {}],
  ])('%s', (_n, id, on, want) => {
    expect(selectionAfterToggle(c, id, on)).toEqual(want);
  });
  it('reads the shown state from selection, then default', () => {
    expect(calendarShown(c, { id: 'a', default: true })).toBe(true);
    expect(calendarShown(c, { id: 'b', default: false })).toBe(true);
    expect(calendarShown(c, { id: 'z', default: false })).toBe(false);
  });
});

const TZ = 'Europe/Berlin';

describe('days an event belongs to', () => {
  it.each([
    ['all-day 1–3 March is on 1 March', ev({ all_day: true, start_date: '2025-03-01', end_date: '2025-03-03' }), '2025-03-01', true],
    ['all-day 1–3 March is on 2 March', ev({ all_day: true, start_date: '2025-03-01', end_date: '2025-03-03' }), '2025-03-02', true],
    ['all-day 1–3 March is not on 3 March', ev({ all_day: true, start_date: '2025-03-01', end_date: '2025-03-03' }), '2025-03-03', false],
    ['23:00–01:00 is on the first day', ev({ starts_at: '2025-03-10T22:00:00Z', ends_at: '2025-03-11T00:00:00Z' }), '2025-03-10', true],
    ['23:00–01:00 is on the second day', ev({ starts_at: '2025-03-10T22:00:00Z', ends_at: '2025-03-11T00:00:00Z' }), '2025-03-11', true],
    ['22:00–24:00 ends at midnight: not the next day', ev({ starts_at: '2025-03-10T21:00:00Z', ends_at: '2025-03-10T23:00:00Z' }), '2025-03-11', false],
    ['starting at midnight belongs to that day', ev({ starts_at: '2025-03-10T23:00:00Z', ends_at: '2025-03-11T00:00:00Z' }), '2025-03-11', true],
    ['a zero-length event at midnight belongs to that day', ev({ starts_at: '2025-03-10T23:00:00Z', ends_at: '2025-03-10T23:00:00Z' }), '2025-03-11', true],
    ['a zero-length event at midnight not to the day before', ev({ starts_at: '2025-03-10T23:00:00Z', ends_at: '2025-03-10T23:00:00Z' }), '2025-03-10', false],
  ])('%s', (_n, e, date, want) => {
    expect(eventOnDay(e as never, date, TZ)).toBe(want);
  });

  it('orders all-day first, then start, end and id', () => {
    const list = [
      ev({ id: 'b', starts_at: '2025-03-10T09:00:00Z', ends_at: '2025-03-10T10:00:00Z' }),
      ev({ id: 'a', starts_at: '2025-03-10T09:00:00Z', ends_at: '2025-03-10T10:00:00Z' }),
      ev({ id: 'c', starts_at: '2025-03-10T09:00:00Z', ends_at: '2025-03-10T09:30:00Z' }),
      ev({ id: 'd', starts_at: '2025-03-10T08:00:00Z', ends_at: '2025-03-10T12:00:00Z' }),
      ev({ id: 'z', all_day: true, start_date: '2025-03-10', end_date: '2025-03-11', starts_at: '2025-03-10T00:00:00Z', ends_at: '2025-03-11T00:00:00Z' }),
    ];
    expect(eventsOfDay(list as never[], '2025-03-10', TZ).map((e: { id: string }) => e.id)).toEqual(['z', 'd', 'c', 'a', 'b']);
  });
});

const blk = (id: string, start: number, end: number): Unplaced => ({ kind: 'event', id, item: null, start, end });

describe('placement', () => {
  it('draws a 10-minute event as 15 and counts it as ending at 09:15', () => {
    const placed = place([blk('a', 540, 550), blk('b', 550, 600), blk('c', 555, 600)]);
    const by = Object.fromEntries(placed.map((b) => [b.id, b]));
    // b starts at 09:10, before a's drawn end, so it needs a second column;
    // c starts at 09:15 exactly and takes a's column again.
    expect(by.a).toMatchObject({ column: 0, columns: 2 });
    expect(by.b).toMatchObject({ column: 1, columns: 2 });
    expect(by.c).toMatchObject({ column: 0, columns: 2 });
  });
  it('puts three overlapping events in three columns and starts a new cluster at the exact end', () => {
    const placed = place([blk('a', 540, 600), blk('b', 550, 610), blk('c', 560, 620), blk('d', 620, 680)]);
    const by = Object.fromEntries(placed.map((b) => [b.id, b]));
    expect([by.a!.column, by.b!.column, by.c!.column]).toEqual([0, 1, 2]);
    expect(by.a!.columns).toBe(3);
    expect(by.d).toMatchObject({ column: 0, columns: 1 });
    expect(placed.map((b) => b.cluster)).toEqual([0, 0, 0, 1]);
  });
  it('reuses a freed column inside a cluster', () => {
    const placed = place([blk('a', 540, 660), blk('b', 540, 570), blk('c', 600, 630)]);
    const by = Object.fromEntries(placed.map((b) => [b.id, b]));
    expect(by.c).toMatchObject({ column: 1, columns: 2 });
  });
  it('sorts equal starts by end descending, then id', () => {
    const placed = place([blk('b', 540, 570), blk('a', 540, 570), blk('long', 540, 700)]);
    expect(placed.map((b) => [b.id, b.column])).toEqual([['long', 0], ['a', 1], ['b', 2]]);
  });
});

describe('visible range', () => {
  it.each([
    ['no blocks', [], { start: 480, end: 1080 }],
    ['06:30–07:00 starts it at 06:00', [blk('a', 390, 420)], { start: 360, end: 1080 }],
    ['a task ending 18:20 ends it at 19:00', [blk('a', 1020, 1100)], { start: 480, end: 1140 }],
    ['a 5-minute block at 17:55 counts to 18:10', [blk('a', 1075, 1080)], { start: 480, end: 1140 }],
    ['limited to the day', [blk('a', 0, 1440)], { start: 0, end: 1440 }],
  ])('%s', (_n, blocks, want) => {
    expect(visibleRange(blocks)).toEqual(want);
  });
});

describe('event minutes use clock time', () => {
  it.each([
    ['10:00–10:30 on the day summer time ends', '2025-10-26T09:00:00Z', '2025-10-26T09:30:00Z', '2025-10-26', { start: 600, end: 630 }],
    ['10:00–10:30 on the day summer time starts', '2025-03-30T08:00:00Z', '2025-03-30T08:30:00Z', '2025-03-30', { start: 600, end: 630 }],
    ['23:00–01:00 on the first day ends at the day end', '2025-03-10T22:00:00Z', '2025-03-11T00:00:00Z', '2025-03-10', { start: 1380, end: 1440 }],
    ['23:00–01:00 on the second day starts at 0', '2025-03-10T22:00:00Z', '2025-03-11T00:00:00Z', '2025-03-11', { start: 0, end: 60 }],
  ])('%s', (_n, s, e, date, want) => {
    expect(eventMinutes({ starts_at: s, ends_at: e }, date, TZ)).toEqual(want);
  });
});

const task = (over: Partial<SchedulableTask> = {}): SchedulableTask => ({
  status: 'todo',
  parent_task_id: null,
  deleted_at: null,
  due_date: null,
  due_time: null,
  duration_min: null,
  ...over,
});

describe('scheduling', () => {
  it.each([
    ['45 minutes dropped at 23:50 start at 23:15', task({ duration_min: 45 }), '2025-03-10', 23 * 60 + 50, undefined, { due_date: '2025-03-10', due_time: '23:15', duration_min: 45 }],
    ['02:00 on the spring-forward day moves to 03:00', task(), '2025-03-30', 120, undefined, { due_date: '2025-03-30', due_time: '03:00', duration_min: 30 }],
    ['02:40 on that day also lands on 03:00', task(), '2025-03-30', 160, undefined, { due_date: '2025-03-30', due_time: '03:00', duration_min: 30 }],
    ['no duration means 30 minutes; minute rounded down', task(), '2025-03-10', 9 * 60 + 14, undefined, { due_date: '2025-03-10', due_time: '09:00', duration_min: 30 }],
    ['a duration of 20 is rounded up to 30', task({ duration_min: 20 }), '2025-03-10', 600, undefined, { due_date: '2025-03-10', due_time: '10:00', duration_min: 30 }],
    ['a given duration is rounded to the grid', task(), '2025-03-10', 600, 52, { due_date: '2025-03-10', due_time: '10:00', duration_min: 45 }],
    ['a given duration of 5 becomes 15', task(), '2025-03-10', 600, 5, { due_date: '2025-03-10', due_time: '10:00', duration_min: 15 }],
    ['unchanged values dispatch nothing', task({ due_date: '2025-03-10', due_time: '10:00', duration_min: 30 }), '2025-03-10', 605, undefined, null],
    ['done tasks are not scheduled', task({ status: 'done' }), '2025-03-10', 600, undefined, null],
    ['subtasks are not scheduled', task({ parent_task_id: 'p' }), '2025-03-10', 600, undefined, null],
    ['deleted tasks are not scheduled', task({ deleted_at: '2025-01-01T00:00:00Z' }), '2025-03-10', 600, undefined, null],
  ])('%s', (_n, t, date, minute, duration, want) => {
    expect(scheduleTask(t, date, minute, TZ, duration)).toEqual(want);
  });

  it.each([
    ['Alt+Shift+Up on a 15-minute task does nothing', task({ due_date: '2025-03-10', due_time: '10:00', duration_min: 15 }), 'shorter', null],
    ['Alt+Shift+Down makes it 15 longer', task({ due_date: '2025-03-10', due_time: '10:00', duration_min: 15 }), 'longer', { due_date: '2025-03-10', due_time: '10:00', duration_min: 30 }],
    ['Alt+Up moves 15 earlier', task({ due_date: '2025-03-10', due_time: '10:00', duration_min: 30 }), 'earlier', { due_date: '2025-03-10', due_time: '09:45', duration_min: 30 }],
    ['Alt+Up at 00:00 does nothing', task({ due_date: '2025-03-10', due_time: '00:00', duration_min: 30 }), 'earlier', null],
    ['Alt+Down past the day end does nothing', task({ due_date: '2025-03-10', due_time: '23:30', duration_min: 30 }), 'later', null],
    ['Alt+Up out of 03:00 on the spring-forward day skips the gap to 01:45', task({ due_date: '2025-03-30', due_time: '03:00', duration_min: 30 }), 'earlier', { due_date: '2025-03-30', due_time: '01:45', duration_min: 30 }],
    ['Alt+Right moves a day', task({ due_date: '2025-03-10', due_time: '10:00', duration_min: 30 }), 'nextDay', { due_date: '2025-03-11', due_time: '10:00', duration_min: 30 }],
    ['a task without time does not move', task({ due_date: '2025-03-10' }), 'later', null],
  ])('%s', (_n, t, key, want) => {
    expect(moveTask(t, key as never, TZ, addDays)).toEqual(want);
  });

  it.each([
    ['today at 10:01 proposes 10:15', task(), '2025-03-10', '2025-03-10', 601, 615],
    ['today at 10:00 proposes 10:00', task(), '2025-03-10', '2025-03-10', 600, 600],
    ['another day proposes the task time', task({ due_time: '14:30' }), '2025-03-11', '2025-03-10', 601, 870],
    ['another day without time proposes 09:00', task(), '2025-03-11', '2025-03-10', 601, 540],
    ['a default inside the gap falls to the first existing quarter hour', task({ due_time: '02:15' }), '2025-03-30', '2025-03-10', 0, 0],
  ])('dialog default: %s', (_n, t, date, today, now, want) => {
    expect(dialogDefaultStart(t, date, today, now, TZ)).toBe(want);
  });
});

describe('ISO week titles and shown days', () => {
  it.each([
    ['2025-03-10', 11],
    ['2024-12-30', 1],
    ['2021-01-03', 53],
    ['2026-12-31', 53],
    ['2027-01-04', 1],
  ])('%s is week %i', (date, week) => {
    expect(isoWeek(date)).toBe(week);
  });
  it('shows Monday to Friday of the week, or the day', () => {
    expect(shownDays('2025-03-13', true)).toEqual(['2025-03-10', '2025-03-11', '2025-03-12', '2025-03-13', '2025-03-14']);
    expect(shownDays('2025-03-16', true)[0]).toBe('2025-03-10');
    expect(shownDays('2025-03-13', false)).toEqual(['2025-03-13']);
  });
});

describe('meeting links', () => {
  it.each([
    ['https://meet.google.com/x', true],
    ['https://us02web.zoom.us/j/123', true],
    ['https://teams.microsoft.com/l/meetup-join/abc', true],
    ['https://outlook.office.com/calendar/item/1', true],
    ['http://meet.google.com/x', false],
    ['https://meet.google.com.evil.example/x', false],
    ['https://evil.example/?meet.google.com', false],
    ['https://meet.google.com@evil.example/x', false],
    ['https://evilmeet.google.com.example/', false],
    ['https://notzoom.us/j/1', false],
    ['https://meet.google.com:8443/x', false],
    ['javascript:alert(1)//meet.google.com', false],
    ['meet.google.com/x', false],
    [null, false],
  ])('%s → %s', (url, ok) => {
    expect(safeEventLink(url) !== null).toBe(ok);
  });
  it('tells Outlook links from Google ones', () => {
    expect(isOutlookLink('https://outlook.office.com/calendar/item/1')).toBe(true);
    expect(isOutlookLink('https://calendar.google.com/calendar/event?eid=1')).toBe(false);
  });
});

describe('connection page addresses', () => {
  const allowed = ['http://127.0.0.1:54321', 'https://accounts.google.com'];
  it.each([
    ['the stand-in page in a development build', 'http://127.0.0.1:54321/site/connect/google?state=x', true, true],
    ['the stand-in page in a release build', 'http://127.0.0.1:54321/site/connect/google?state=x', false, false],
    ['https on the allow-list', 'https://accounts.google.com/o/oauth2/auth', false, true],
    ['https off the allow-list', 'https://accounts.google.com.evil.example/', false, false],
    ['http to another host in development', 'http://accounts.google.com/o/oauth2/auth', true, false],
    ['loopback on another port', 'http://127.0.0.1:9999/site/connect/google', true, false],
    ['credentials in the address', 'https://x@accounts.google.com/', false, false],
    ['not a URL', 'javascript:alert(1)', true, false],
  ])('%s', (_n, url, dev, ok) => {
    expect(connectUrlAllowed(url, allowed, dev)).toBe(ok);
  });
});
