/** `DatePicker` ("tk-datepicker"): title, optional "Kein Datum", quick picks,
 *  a month grid with keyboard navigation and optional time and duration
 *  settings. Used by the due editor, the composer's date pill and the inline
 *  token list. */
import { useEffect, useRef, useState } from 'react';
import { addDays, mondayOnOrBefore } from '../../core/util/dates';
import { useTasksEnv } from '../env';
import { formatTime, monthTitle, shortDate, weekdayShort } from '../format';
import { fridayPick, nextMonday } from '../logic/calendar';
import { DURATION_CHOICES } from '../logic/due';
import { addMonths, monthGrid, moveFocus } from '../logic/monthGrid';

export interface TimeSettings {
  readonly time: string | null;
  readonly durationMin: number | null;
  /** The time "Uhrzeit hinzufügen" sets. */
  readonly suggested: string;
  readonly onChange: (time: string | null, durationMin: number | null) => void;
}

export interface DatePickerProps {
  readonly value: string | null;
  readonly today: string;
  readonly title: string;
  readonly allowPast?: boolean;
  readonly allowNone?: boolean;
  readonly quickPicks?: boolean;
  readonly time?: TimeSettings;
  readonly onPick: (date: string | null) => void;
}

export function DatePicker({ value, today, title, allowPast = false, allowNone = true, quickPicks = true, time, onPick }: DatePickerProps) {
  const { t, lang } = useTasksEnv();
  const [focused, setFocused] = useState(value ?? today);
  const gridRef = useRef<HTMLDivElement>(null);
  const timeRef = useRef<HTMLInputElement>(null);
  const addTimeRef = useRef<HTMLButtonElement>(null);
  const moveFocusTo = useRef<'time' | 'add' | 'grid' | null>(null);
  const shownMonth = focused.slice(0, 7);

  useEffect(() => {
    const target = moveFocusTo.current;
    moveFocusTo.current = null;
    if (target === 'time') timeRef.current?.focus();
    else if (target === 'add') addTimeRef.current?.focus();
    else if (target === 'grid') gridRef.current?.querySelector<HTMLButtonElement>(`[data-date="${focused}"]`)?.focus();
  });

  const picks: [string, string][] = [
    ['date.today', today],
    ['date.tomorrow', addDays(today, 1)],
    ['date.friday', fridayPick(today)],
    ['date.nextWeek', nextMonday(today)],
  ];
  const weekHeader = Array.from({ length: 7 }, (_, i) => weekdayShort(addDays(mondayOnOrBefore(today), i), lang));
  const prevDisabled = !allowPast && shownMonth <= today.slice(0, 7);

  const onGridKey = (e: React.KeyboardEvent) => {
    const next = moveFocus(focused, e.key, today, allowPast);
    if (next === null) return;
    e.preventDefault();
    moveFocusTo.current = 'grid';
    setFocused(next);
  };

  return (
    <div className="tk-datepicker" role="group" aria-label={title}>
      <div className="tk-datepicker-top">
        <span className="tk-datepicker-title">{title}</span>
        {allowNone && (
          <button type="button" className="tk-pill" aria-pressed={value === null} data-active={value === null || undefined} onClick={() => onPick(null)}>
            {t('date.noDate')}
          </button>
        )}
      </div>
      {quickPicks && (
        <div className="tk-datepicker-picks">
          {picks.map(([key, date]) => (
            <button key={key} type="button" className="tk-pill" aria-pressed={value === date} data-active={value === date || undefined} onClick={() => onPick(date)}>
              {t(key)} <span className="tk-datepicker-pick-date">{shortDate(date, lang)}</span>
            </button>
          ))}
        </div>
      )}
      <div className="tk-datepicker-month">
        <button type="button" aria-label={t('date.prevMonth')} disabled={prevDisabled} onClick={() => setFocused(clampToToday(addMonths(focused, -1), today, allowPast))}>
          ‹
        </button>
        <span className="tk-datepicker-month-title">{monthTitle(focused, lang)}</span>
        <button type="button" aria-label={t('date.nextMonth')} onClick={() => setFocused(addMonths(focused, 1))}>
          ›
        </button>
      </div>
      <div role="grid" ref={gridRef} onKeyDown={onGridKey} className="tk-datepicker-grid">
        <div role="row">
          {weekHeader.map((w) => (
            <span role="columnheader" key={w}>
              {w}
            </span>
          ))}
        </div>
        {monthGrid(focused).map((row, r) => (
          <div role="row" key={r}>
            {row.map((day, c) =>
              day === null ? (
                <span role="gridcell" key={c} />
              ) : (
                <span role="gridcell" key={c}>
                  <button
                    type="button"
                    data-date={day}
                    tabIndex={day === focused ? 0 : -1}
                    disabled={!allowPast && day < today}
                    aria-pressed={day === value}
                    aria-current={day === today ? 'date' : undefined}
                    aria-label={shortDate(day, lang)}
                    onClick={() => onPick(day)}
                  >
                    {Number(day.slice(8))}
                  </button>
                </span>
              ),
            )}
          </div>
        ))}
      </div>
      {time && value !== null && (
        <div className="tk-datepicker-time">
          {time.time === null ? (
            <button
              ref={addTimeRef}
              type="button"
              className="tk-button"
              onClick={() => {
                moveFocusTo.current = 'time';
                time.onChange(time.suggested, null);
              }}
            >
              {t('date.addTime')}
            </button>
          ) : (
            <>
              <label>
                {t('date.time')}
                <input
                  ref={timeRef}
                  type="time"
                  step={300}
                  required
                  aria-label={t('date.time')}
                  value={time.time}
                  onChange={(e) => {
                    if (/^\d{2}:\d{2}/.test(e.target.value)) time.onChange(e.target.value.slice(0, 5), time.durationMin);
                  }}
                />
              </label>
              <span className="tk-sr-only">{formatTime(time.time, lang)}</span>
              <button
                type="button"
                className="tk-button"
                data-variant="ghost"
                onClick={() => {
                  moveFocusTo.current = 'add';
                  time.onChange(null, null);
                }}
              >
                {t('date.removeTime')}
              </button>
              <div role="group" aria-label={t('date.duration')} className="tk-datepicker-durations">
                {[null, ...DURATION_CHOICES].map((d) => (
                  <button
                    key={d ?? 'none'}
                    type="button"
                    className="tk-pill"
                    aria-pressed={time.durationMin === d}
                    data-active={time.durationMin === d || undefined}
                    onClick={() => time.onChange(time.time, d)}
                  >
                    {d === null ? t('date.noDuration') : t('date.durationMinutes', { count: d })}
                  </button>
                ))}
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}

function clampToToday(date: string, today: string, allowPast: boolean): string {
  return !allowPast && date < today ? today : date;
}
