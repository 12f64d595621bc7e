/** The running-timer bar of the panel: the task of the newest running timer,
 *  its clock counting every second, and a stop button that stops every
 *  running timer of the user. Renders nothing while no timer runs. */
import { Square, Timer } from 'lucide-react';
import { runningTimers, type Mutation, type ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { useTexts } from '../../texts/TextProvider';
import { formatClock } from './duration';
import { stopTimers, type Dispatch } from './timeDispatch';
import { useSecondTick, type TickScheduler } from './useSecondTick';

export interface TimerBarProps {
  readonly state: ReadyState;
  readonly dispatch: Dispatch;
  readonly now: () => number;
  readonly toast: (record: { mutation: Mutation; message: string }) => void;
  readonly scheduler?: TickScheduler;
}

export function TimerBar({ state, dispatch, now, toast, scheduler }: TimerBarProps) {
  const { t } = useTexts();
  const running = runningTimers(state.timeEntries, state.profile.id);
  const newest = running[0];
  useSecondTick(newest ? Date.parse(newest.started_at) : null, now, scheduler);
  if (!newest) return null;
  const task = state.tasks.find((x) => x.id === newest.task_id && !x.deleted_at);
  const title = task ? task.title : t('time.bar.unknownTask');
  const stop = () => {
    const { mutation, message } = stopTimers(state, running.map((e) => e.id), dispatch, t, now());
    if (mutation) toast({ mutation, message });
  };
  return (
    <div className="tk-timer-bar" role="group" aria-label={t('time.bar.label', { title })} data-testid="timer-bar">
      <Timer size={16} aria-hidden className="tk-timer-bar-icon" />
      <span className="tk-timer-bar-title">{task ? t('time.bar.running', { title }) : title}</span>
      <span className="tk-timer-clock" role="timer" aria-live="off">
        {formatClock(now() - Date.parse(newest.started_at))}
      </span>
      <Button variant="secondary" size="sm" icon={<Square size={12} />} aria-label={t('time.stopLabel', { title })} onClick={stop}>
        {t('time.stop')}
      </Button>
    </div>
  );
}
