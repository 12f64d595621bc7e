/** The time section of the task detail: start or stop the user's timer on
 *  this task (the running clock beside the stop button), the task's total
 *  and today's share. */
import { Play, Square } from 'lucide-react';
import { runningTimers, type Mutation, type ReadyState, type Task } from '../../core';
import { Button } from '../../kit/Button';
import { useTasksEnv } from '../../tasks/env';
import { todayIn } from '../../texts/format';
import { formatAmount, formatClock, taskTimes } from './duration';
import { startTimer, stopTimers } from './timeDispatch';
import { useSecondTick } from './useSecondTick';

export interface TaskTimeSectionProps {
  readonly task: Task;
  readonly state: ReadyState;
  readonly onReport: (mutation: Mutation | null, message: string) => void;
}

export function TaskTimeSection({ task, state, onReport }: TaskTimeSectionProps) {
  const { t, now, controller } = useTasksEnv();
  const dispatch = (action: string, input: unknown) => controller.dispatch(action, input);
  const running = runningTimers(state.timeEntries, state.profile.id);
  const own = state.timeEntries.filter((e) => e.user_id === state.profile.id);
  const mine = running.find((e) => e.task_id === task.id);
  // Only this task's own running timer changes what the section shows.
  useSecondTick(mine ? Date.parse(mine.started_at) : null, now);
  const at = now();
  const zone = state.profile.timezone;
  const times = taskTimes(own, task.id, todayIn(zone, at), zone, at);

  return (
    <section className="tk-time-section" aria-labelledby={`time-${task.id}`} data-testid="task-time">
      <h3 id={`time-${task.id}`} className="tk-time-heading">{t('time.title')}</h3>
      <div className="tk-time-controls">
        {mine ? (
          <>
            <Button
              variant="secondary"
              size="sm"
              icon={<Square size={12} />}
              aria-label={t('time.stopLabel', { title: task.title })}
              onClick={() => {
                const r = stopTimers(state, [mine.id], dispatch, t, now());
                onReport(r.mutation, r.message);
              }}
            >
              {t('time.stop')}
            </Button>
            <span className="tk-timer-clock" role="timer" aria-live="off">
              {formatClock(at - Date.parse(mine.started_at))}
            </span>
          </>
        ) : (
          <Button
            variant="secondary"
            size="sm"
            icon={<Play size={12} />}
            aria-label={t('time.startLabel', { title: task.title })}
            onClick={() => {
              const r = startTimer(state, task, dispatch, t);
              onReport(r.mutation, r.message);
            }}
          >
            {t('time.start')}
          </Button>
        )}
      </div>
      <p className="tk-time-figures">
        <span>{t('time.total', { duration: formatAmount(times.total) })}</span>
        <span>{t('time.today', { duration: formatAmount(times.today) })}</span>
      </p>
    </section>
  );
}
