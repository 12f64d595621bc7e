import { useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { moveTask, scheduleTask, type BlockKey, type ScheduleResult } from '../../core/calendar/schedule';
import { GRID_STEP } from '../../core/calendar/placement';
import type { FullCalendarEvent } from '../../core/calendar/parse';
import { isoWeek, shownDays } from '../../core/calendar/weeks';
import { minuteToTime, zonedParts } from '../../core/calendar/zonedTime';
import type { ReadyState } from '../../core/controller/viewState';
import type { Task } from '../../core/entities/types';
import { addDays } from '../../core/util/dates';
import { systemScheduler, type Scheduler } from '../../core/util/scheduler';
import { Button } from '../../kit/Button';
import type { PanelViewState } from '../../shell/PanelShell';
import type { DataLike } from '../../shell/services';
import { useShell } from '../../shell/ShellContext';
import { formatDayMonth, formatLongDate, formatTime, formatWeekday } from '../../texts/format';
import type { Language } from '../../texts/catalogue';
import { useTexts } from '../../texts/TextProvider';
import { activates, DayBlocks, HOUR_PX, type BlockActions, type BlockTexts } from './DayBlocks';
import { EventDialog } from './EventDialog';
import { dayModels, rangeOf, toSchedule } from './model';
import { ScheduleDialog } from './ScheduleDialog';
import './calendar.css';

const NOW_EVERY_MS = 60_000;
const DRAG_TYPE = 'application/x-tovira-task';

const KEY_MOVES: Record<string, BlockKey> = { ArrowUp: 'earlier', ArrowDown: 'later', ArrowLeft: 'prevDay', ArrowRight: 'nextDay' };
const systemNow = () => Date.now();

// One formatted text per clock minute and language, kept across mounts: a
// busy week draws thousands of blocks.
const clockTexts = new Map<Language, Map<number, string>>();
function clockOf(language: Language): (minute: number) => string {
  let cache = clockTexts.get(language);
  if (!cache) clockTexts.set(language, (cache = new Map()));
  const texts = cache;
  return (minute) => {
    let text = texts.get(minute);
    if (text === undefined) texts.set(minute, (text = formatTime(minuteToTime(minute % 1440), language)));
    return text;
  };
}

/** The calendar: one day, or Monday to Friday in focus mode, with the
 *  events of the shown calendars and the user's timed tasks; tasks are
 *  scheduled by dragging, by the dialog or with Alt and the arrow keys. */
export function CalendarView({
  state, data, panel, openUrl, now = systemNow, scheduler = systemScheduler,
}: {
  state: ReadyState;
  data: Pick<DataLike, 'dispatch'>;
  panel: Pick<PanelViewState, 'focusMode' | 'setFocusMode'>;
  openUrl: (url: string) => void;
  now?: () => number;
  scheduler?: Scheduler;
}) {
  const { t, language } = useTexts();
  const shell = useShell();
  const tz = state.profile.timezone;
  const [nowMs, setNowMs] = useState(now);
  useEffect(() => {
    let handle: unknown;
    const tick = () => {
      setNowMs(now());
      handle = scheduler.setTimeout(tick, NOW_EVERY_MS);
    };
    handle = scheduler.setTimeout(tick, NOW_EVERY_MS);
    return () => scheduler.clearTimeout(handle);
  }, [now, scheduler]);
  const nowParts = zonedParts(nowMs, tz);
  const today = nowParts.date;
  const [date, setDate] = useState(today);
  const [preferWeek, setPreferWeek] = useState(true);
  const week = panel.focusMode && preferWeek;
  const days = shownDays(date, week);
  const [drag, setDrag] = useState<{ task: Task; date: string; minute: number } | null>(null);
  const dragTask = useRef<Task | null>(null);
  const [scheduling, setScheduling] = useState<Task | null>(null);
  const [details, setDetails] = useState<FullCalendarEvent | null>(null);
  const opener = useRef<HTMLElement | null>(null);

  const models = useMemo(
    () => dayModels(days, state.events, state.connections, state.tasks, state.profile.id, tz),
    [days.join(), state.events, state.connections, state.tasks, state.profile.id, tz], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const range = useMemo(() => rangeOf(models), [models]);
  const hours = (range.end - range.start) / 60;
  const lastDay = days[days.length - 1]!;
  const pending = useMemo(() => toSchedule(state.tasks, state.profile.id, lastDay), [state.tasks, state.profile.id, lastDay]);
  const anyAllDay = models.some((m) => m.allDay.length > 0);
  const empty = !anyAllDay && models.every((m) => m.blocks.length === 0);

  const clock = useMemo(() => clockOf(language), [language]);
  const texts = useMemo<BlockTexts>(
    () => ({
      untitled: t('calendar.untitled'),
      timeRange: (start, end) => `${clock(start)} – ${clock(end)}`,
      eventLabel: (title, time) => t('calendar.eventLabel', { title, time }),
      taskLabel: (title, time) => t('calendar.taskLabel', { title, time }),
      crowdedLabel: (count, time) => t('calendar.crowdedLabel', { count, time }),
    }),
    [t, clock],
  );
  const timeRange = texts.timeRange;

  const apply = (task: Task, result: ScheduleResult | null) => {
    if (!result) return;
    const mutation = data.dispatch('task.update', { id: task.id, patch: result });
    if (!mutation) return;
    const start = Number(result.due_time.slice(0, 2)) * 60 + Number(result.due_time.slice(3, 5));
    const when = `${formatDayMonth(result.due_date, language, Number(today.slice(0, 4)))} · ${timeRange(start, start + result.duration_min)}`;
    shell.toast({ mutation, message: t('calendar.block.done', { title: task.title, when }) });
  };

  const minuteAt = (e: DragEvent<HTMLElement>): number | null => {
    const rect = e.currentTarget.getBoundingClientRect();
    if (!(rect.height > 0)) return null;
    const m = range.start + ((e.clientY - rect.top) / rect.height) * (range.end - range.start);
    return Number.isFinite(m) ? m : null;
  };

  const onBlockKey = (task: Task, e: KeyboardEvent<HTMLElement>) => {
    if (!e.altKey || e.ctrlKey || e.metaKey) return;
    let key = KEY_MOVES[e.key];
    if (!key) return;
    if (e.shiftKey) {
      if (key === 'earlier') key = 'shorter';
      else if (key === 'later') key = 'longer';
      else return;
    }
    e.preventDefault();
    apply(task, moveTask(task, key, tz, addDays));
  };

  const step = week ? 7 : 1;
  const title = week
    ? `${t('calendar.weekTitle', { week: isoWeek(days[0]!) })} · ${formatDayMonth(days[0]!, language, Number(today.slice(0, 4)))} – ${formatDayMonth(days[days.length - 1]!, language, Number(today.slice(0, 4)))}`
    : formatLongDate(date, language);

  // The blocks' handlers call the latest closures of this render; the object
  // itself stays the same so the day columns are not drawn again when only
  // the drag, the dialogs or the clock change.
  const latest = useRef<BlockActions>(null!);
  latest.current = {
    openEvent: (event, from) => {
      opener.current = from;
      setDetails(event);
    },
    openTask: (task) => shell.navigate({ view: 'tasks', taskId: task.id }),
    taskKey: (task, e) => {
      if (activates(e)) {
        e.preventDefault();
        shell.navigate({ view: 'tasks', taskId: task.id });
      } else onBlockKey(task, e);
    },
    dragStart: (task, e) => {
      dragTask.current = task;
      e.dataTransfer.setData(DRAG_TYPE, task.id);
      e.dataTransfer.effectAllowed = 'move';
    },
    dragEnd: () => {
      dragTask.current = null;
      setDrag(null);
    },
  };
  const actions = useMemo<BlockActions>(
    () => ({
      openEvent: (event, from) => latest.current.openEvent(event, from),
      openTask: (task) => latest.current.openTask(task),
      taskKey: (task, e) => latest.current.taskKey(task, e),
      dragStart: (task, e) => latest.current.dragStart(task, e),
      dragEnd: () => latest.current.dragEnd(),
    }),
    [],
  );

  return (
    <div className="tk-cal" data-testid="calendar" data-week={week || undefined}>
      <header className="tk-cal-header">
        <h2 className="tk-cal-title" data-testid="calendar-title">{title}</h2>
        <div className="tk-cal-nav">
          <Button variant="ghost" size="sm" onClick={() => setDate(addDays(date, -step))}>{week ? t('calendar.prevWeek') : t('calendar.prevDay')}</Button>
          <Button variant="secondary" size="sm" onClick={() => setDate(today)}>{t('calendar.today')}</Button>
          <Button variant="ghost" size="sm" onClick={() => setDate(addDays(date, step))}>{week ? t('calendar.nextWeek') : t('calendar.nextDay')}</Button>
          {panel.focusMode ? (
            <div role="group" aria-label={t('calendar.viewGroup')} className="tk-cal-views">
              <Button variant={week ? 'ghost' : 'secondary'} size="sm" aria-pressed={!week} onClick={() => setPreferWeek(false)}>{t('calendar.viewDay')}</Button>
              <Button variant={week ? 'secondary' : 'ghost'} size="sm" aria-pressed={week} onClick={() => setPreferWeek(true)}>{t('calendar.viewWeek')}</Button>
            </div>
          ) : (
            <Button
              variant="ghost"
              size="sm"
              title={t('calendar.openWeekHint')}
              onClick={() => {
                setPreferWeek(true);
                panel.setFocusMode(true);
              }}
            >
              {t('calendar.openWeek')}
            </Button>
          )}
        </div>
      </header>
      {state.connections.length === 0 && <p className="tk-hint">{t('calendar.notConnected')}</p>}
      {pending.length > 0 && (
        <section className="tk-cal-pending" aria-label={t('calendar.block.listTitle', { count: pending.length })}>
          <h3>{t('calendar.block.listTitle', { count: pending.length })}</h3>
          <div className="tk-cal-chips">
            {pending.map((task) => (
              <button
                key={task.id}
                type="button"
                className="tk-cal-chip"
                data-testid="calendar-pending"
                draggable
                onDragStart={(ev) => actions.dragStart(task, ev)}
                onDragEnd={actions.dragEnd}
                onClick={() => setScheduling(task)}
              >
                {t('calendar.chip', { title: task.title })}
              </button>
            ))}
          </div>
        </section>
      )}
      <div className="tk-cal-grid" style={{ ['--tk-cal-days' as string]: days.length }}>
        {week && (
          <div className="tk-cal-row tk-cal-daylabels">
            <span />
            {days.map((d) => (
              <span key={d} className="tk-cal-daylabel" data-today={d === today || undefined}>
                {`${formatWeekday(d, language, 'short').replace(/\.$/, '')} ${Number(d.slice(8, 10))}`}
                {d === today && ` · ${t('calendar.todayMark')}`}
              </span>
            ))}
          </div>
        )}
        {anyAllDay && (
          <div className="tk-cal-row tk-cal-allday">
            <span className="tk-cal-allday-label">{t('calendar.allDay')}</span>
            {models.map((m) => (
              <div key={m.date} className="tk-cal-allday-cell">
                {m.allDay.map((e) => (
                  <button
                    key={e.id}
                    type="button"
                    className="tk-cal-allday-chip"
                    data-testid="calendar-allday"
                    style={e.calendar_color ? { borderLeftColor: e.calendar_color } : undefined}
                    onClick={(ev) => {
                      opener.current = ev.currentTarget;
                      setDetails(e);
                    }}
                  >
                    {e.title ?? t('calendar.untitled')}
                  </button>
                ))}
              </div>
            ))}
          </div>
        )}
        <div className="tk-cal-row tk-cal-body" style={{ height: hours * HOUR_PX }}>
          <div className="tk-cal-hours" aria-hidden="true">
            {Array.from({ length: hours }, (_, i) => (
              <span key={i} style={{ top: i * HOUR_PX }}>{formatTime(minuteToTime(range.start + i * 60), language)}</span>
            ))}
          </div>
          {models.map((m) => {
            const ghost = drag && drag.date === m.date ? scheduleTask(drag.task, m.date, drag.minute, tz) ?? null : null;
            const showNow = m.date === today && nowParts.minute >= range.start && nowParts.minute <= range.end;
            return (
              <div
                key={m.date}
                className="tk-cal-column"
                data-testid="calendar-column"
                data-date={m.date}
                aria-label={t('calendar.columnLabel', { date: formatLongDate(m.date, language) })}
                role="group"
                style={{ backgroundSize: `100% ${HOUR_PX}px` }}
                onDragOver={(ev) => {
                  const task = dragTask.current;
                  const minute = minuteAt(ev);
                  if (!task || minute === null) return;
                  ev.preventDefault();
                  if (!drag || drag.date !== m.date || Math.floor(drag.minute / GRID_STEP) !== Math.floor(minute / GRID_STEP)) setDrag({ task, date: m.date, minute });
                }}
                onDragLeave={() => setDrag((d) => (d && d.date === m.date ? null : d))}
                onDrop={(ev) => {
                  const task = dragTask.current;
                  const minute = minuteAt(ev);
                  ev.preventDefault();
                  dragTask.current = null;
                  setDrag(null);
                  if (task && minute !== null) apply(task, scheduleTask(task, m.date, minute, tz));
                }}
              >
                <DayBlocks blocks={m.blocks} date={m.date} rangeStart={range.start} texts={texts} actions={actions} />
                {ghost && (() => {
                  const s = Number(ghost.due_time.slice(0, 2)) * 60 + Number(ghost.due_time.slice(3, 5));
                  return (
                    <div className="tk-cal-ghost" data-testid="calendar-ghost" style={{ top: ((s - range.start) / 60) * HOUR_PX, height: (ghost.duration_min / 60) * HOUR_PX }}>
                      {`${formatDayMonth(ghost.due_date, language, Number(today.slice(0, 4)))} · ${timeRange(s, s + ghost.duration_min)}`}
                    </div>
                  );
                })()}
                {showNow && (
                  <div className="tk-cal-now" style={{ top: ((nowParts.minute - range.start) / 60) * HOUR_PX }} aria-label={t('calendar.nowLabel', { time: formatTime(minuteToTime(nowParts.minute), language) })} role="img" />
                )}
              </div>
            );
          })}
        </div>
      </div>
      {empty && <p className="tk-empty">{t('calendar.empty')}</p>}
      <p className="tk-hint tk-cal-keys">{t('calendar.block.keys')}</p>
      {scheduling && (
        <ScheduleDialog
          task={scheduling}
          days={days}
          today={today}
          nowMinute={nowParts.minute}
          timeZone={tz}
          onClose={() => setScheduling(null)}
          onSubmit={(d, minute, duration) => {
            const task = scheduling;
            setScheduling(null);
            apply(task, scheduleTask(task, d, minute, tz, duration));
          }}
        />
      )}
      <EventDialog
        event={details}
        timeZone={tz}
        openUrl={openUrl}
        onClose={() => {
          setDetails(null);
          const el = opener.current;
          scheduler.setTimeout(() => el?.focus(), 0);
        }}
      />
    </div>
  );
}
