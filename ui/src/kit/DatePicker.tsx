/** `DatePicker` ("tk-datepicker"): title, optional "Kein Datum", quick picks,
 *  a month grid with keyboard navigation and optional time and duration
 *  settings. A kit control: it needs only the text catalogue, so any view
 *  can use it; the caller supplies the quick picks and duration choices. */
import { useEffect, useRef, useState } from 'react';
import { useTexts } from '../texts/TextProvider';
import { addDaysIso, formatMonthYear, formatShortDate, formatTime, formatWeekday, weekStart } from '../texts/format';
import { addMonths, monthGrid, moveFocus } from './monthGrid';

/** A quick pick: a labelled date offered above the month grid. */
export interface DatePick {
  readonly label: string;
  readonly date: string;
}

export interface TimeSettings {
  readonly time: string | null;
  readonly durationMin: number | null;
  /** The time "Uhrzeit hinzufügen" sets. */
  readonly suggested: string;
  /** Duration choices in minutes, offered after "Ohne Dauer". */
  readonly durations: readonly number[];
  readonly onChange: (time: string | null, durationMin: number | null) => void;
}

export interface DatePickerProps {
  readonly value: string | null;
  readonly today: string;
  readonly title: string;
  readonly allowPast?: boolean;
  readonly allowNone?: boolean;
  /** Quick picks above the grid; none when empty. */
  readonly picks?: readonly DatePick[];
  readonly time?: TimeSettings;
  readonly onPick: (date: string | null) => void;
}

export function DatePicker({ value, today, title, allowPast = false, allowNone = true, picks = [], time, onPick }: DatePickerProps) {
  const { t, language: lang } = useTexts();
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

  const weekHeader = Array.from({ length: 7 }, (_, i) => formatWeekday(addDaysIso(weekStart(today), i), lang, 'short'));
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
      {picks.length > 0 && (
        <div className="tk-datepicker-picks">
          {picks.map(({ label, date }) => (
            <button key={label} type="button" className="tk-pill" aria-pressed={value === date} data-active={value === date || undefined} onClick={() => onPick(date)}>
              {label} <span className="tk-datepicker-pick-date">{formatShortDate(date, lang)}</span>
            </button>
          ))}
        </div>
      )}
      <div className="tk-datepicker-month">
        <button type="button" aria-label={t('date.prevMonth')} disabled={prevDisabled} onClick={() => setFocused(clampToToday(addMonths(focused, -1), today, allowPast))}>
          ‹
        </button>
        <span className="tk-datepicker-month-title">{formatMonthYear(focused, lang)}</span>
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
                    aria-label={formatShortDate(day, lang)}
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
              data-variant="secondary"
              data-size="sm"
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
                {[null, ...time.durations].map((d) => (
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
