/** A button that opens the due-editing popover ("Fällig am"): a date picker
 *  with time and duration over a working copy. Picking a day (or a quick
 *  pick, or "Kein Datum") commits at once and closes; time and duration only
 *  change the working copy, which is committed when the popover closes any
 *  other way than with Escape. Used by `DueEditor` and the composer's pill. */
import * as Popover from '@radix-ui/react-popover';
import { CalendarDays } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { useTasksEnv } from '../env';
import { DatePicker } from '../../kit/DatePicker';
import { TriggerPill } from '../../kit/Pill';
import { quickPickDates } from '../logic/calendar';
import { DURATION_CHOICES, normaliseDue, suggestedTime, type DueValue } from '../logic/due';

export interface DuePopoverProps {
  readonly value: DueValue;
  readonly today: string;
  readonly timeZone: string;
  /** Whether "Kein Datum" is offered (not for recurring tasks). */
  readonly allowNone?: boolean;
  readonly label: string;
  readonly className?: string;
  /** Shows the trigger as the kit's trigger pill (composer, detail) instead
   *  of the row's plain due button. */
  readonly pill?: boolean;
  readonly children: ReactNode;
  readonly onCommit: (value: DueValue) => void;
  /** Called after the popover closed (e.g. to return the focus). */
  readonly onClosed?: () => void;
}

export function DuePopover({ value, today, timeZone, allowNone = true, label, className, pill = false, children, onCommit, onClosed }: DuePopoverProps) {
  const { t, now } = useTasksEnv();
  const [open, setOpen] = useState(false);
  const [work, setWork] = useState<DueValue>(value);
  const discard = useRef(false);
  const committed = useRef(false);

  const close = (commit: DueValue | null) => {
    if (commit) onCommit(normaliseDue(commit));
    committed.current = true;
    setOpen(false);
    onClosed?.();
  };

  return (
    <Popover.Root
      open={open}
      onOpenChange={(next) => {
        if (next) {
          setWork(value);
          discard.current = false;
          committed.current = false;
          setOpen(true);
          return;
        }
        if (committed.current) return;
        close(discard.current ? null : work);
      }}
    >
      <Popover.Trigger asChild>
        {pill ? (
          <TriggerPill className={className} aria-label={label}>
            {children ?? <CalendarDays size={16} aria-hidden />}
          </TriggerPill>
        ) : (
          <button type="button" className={className ?? 'tk-due-button'} aria-label={label}>
            {children ?? <CalendarDays size={16} aria-hidden />}
          </button>
        )}
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="tk-popover"
          aria-label={t('date.dueOn')}
          sideOffset={8}
          align="start"
          onEscapeKeyDown={(e) => {
            discard.current = true;
            e.stopPropagation();
          }}
        >
          <DatePicker
            value={work.date}
            today={today}
            title={t('date.dueOn')}
            allowNone={allowNone}
            picks={quickPickDates(today).map(([key, date]) => ({ label: t(key), date }))}
            onPick={(date) => {
              if (date === null && !allowNone) return;
              close(date === null ? { date: null, time: null, durationMin: null } : { ...work, date });
            }}
            time={
              work.date === null
                ? undefined
                : {
                    time: work.time,
                    durationMin: work.durationMin,
                    suggested: suggestedTime(work.date, today, now(), timeZone),
                    durations: DURATION_CHOICES,
                    onChange: (time, durationMin) => setWork({ ...work, time, durationMin: time === null ? null : durationMin }),
                  }
            }
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
