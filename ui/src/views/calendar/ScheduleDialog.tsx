import { useState } from 'react';
import { dialogDefaultStart, quarterHours } from '../../core/calendar/schedule';
import { DEFAULT_DURATION, GRID_STEP } from '../../core/calendar/placement';
import { minuteToTime } from '../../core/calendar/zonedTime';
import type { Task } from '../../core/entities/types';
import { Button } from '../../kit/Button';
import { Dialog } from '../../kit/Dialog';
import { SelectBox } from '../../kit/SelectBox';
import { formatLongDate, formatTime } from '../../texts/format';
import { useTexts } from '../../texts/TextProvider';

const DURATIONS = Array.from({ length: 480 / GRID_STEP }, (_, i) => (i + 1) * GRID_STEP);

/** Day, start and duration for a task; submitting hands them to the scheduling rule. */
export function ScheduleDialog({
  task, days, today, nowMinute, timeZone, onSubmit, onClose,
}: {
  task: Task;
  days: readonly string[];
  today: string;
  nowMinute: number;
  timeZone: string;
  onSubmit: (date: string, minute: number, duration: number) => void;
  onClose: () => void;
}) {
  const { t, language } = useTexts();
  const [day, setDay] = useState(() => (days.includes(today) ? today : days[0]!));
  const [start, setStart] = useState(() => dialogDefaultStart(task, day, today, nowMinute, timeZone));
  const [duration, setDuration] = useState(() => Math.min(480, Math.max(GRID_STEP, Math.ceil((task.duration_min ?? DEFAULT_DURATION) / GRID_STEP) * GRID_STEP)));
  const starts = quarterHours(day, timeZone);
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('calendar.block.dialogTitle', { title: task.title })}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>{t('calendar.dialog.cancel')}</Button>
          <Button onClick={() => onSubmit(day, start, duration)}>{t('calendar.dialog.submit')}</Button>
        </>
      }
    >
      <div className="tk-cal-form">
        <span className="tk-cal-form-label" aria-hidden="true">{t('calendar.dialog.day')}</span>
        <SelectBox
          label={t('calendar.dialog.day')}
          value={day}
          options={days.map((d) => ({ value: d, label: formatLongDate(d, language) }))}
          onChange={(d) => {
            setDay(d);
            setStart(dialogDefaultStart(task, d, today, nowMinute, timeZone));
          }}
        />
        <span className="tk-cal-form-label" aria-hidden="true">{t('calendar.dialog.start')}</span>
        <SelectBox
          label={t('calendar.dialog.start')}
          value={String(start)}
          options={starts.map((m) => ({ value: String(m), label: formatTime(minuteToTime(m), language) }))}
          onChange={(v) => setStart(Number(v))}
        />
        <span className="tk-cal-form-label" aria-hidden="true">{t('calendar.dialog.duration')}</span>
        <SelectBox
          label={t('calendar.dialog.duration')}
          value={String(duration)}
          options={DURATIONS.map((m) => ({ value: String(m), label: t('calendar.dialog.minutes', { count: m }) }))}
          onChange={(v) => setDuration(Number(v))}
        />
      </div>
    </Dialog>
  );
}
