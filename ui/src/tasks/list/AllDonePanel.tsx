/** The all-done state: "Alles gepoppt." with the weekly-game teaser (the
 *  game button once three own tasks were completed today, else the progress
 *  towards it). */
import { PartyPopper } from 'lucide-react';
import { useTasksEnv } from '../env';
import { Button } from '../../kit/Button';

export const TASKS_FOR_GAME = 3;
export const ROUNDS_PER_DAY = 3;

export interface AllDonePanelProps {
  /** Own tasks completed today. */
  readonly completedToday: number;
  /** Rounds of the game already scored today. */
  readonly roundsScored: number;
}

export function AllDonePanel({ completedToday, roundsScored }: AllDonePanelProps) {
  const { t, navigate } = useTasksEnv();
  const unlocked = completedToday >= TASKS_FOR_GAME;
  const roundsLeft = Math.max(0, ROUNDS_PER_DAY - roundsScored);
  return (
    <div className="tk-all-done">
      <PartyPopper size={48} aria-hidden className="tk-all-done-art" />
      <h3>{t('pop.allDone.title')}</h3>
      <p>{t('pop.allDone.text')}</p>
      {unlocked ? (
        <div className="tk-all-done-game">
          <Button onClick={() => navigate({ view: 'game' })}>{t('pop.allDone.play')}</Button>
          <p>{roundsLeft > 0 ? t('pop.allDone.roundsLeft', { count: roundsLeft }) : t('pop.allDone.practice')}</p>
        </div>
      ) : (
        <div className="tk-all-done-game">
          <progress max={TASKS_FOR_GAME} value={completedToday} aria-label={t('pop.allDone.progress', { done: completedToday, needed: TASKS_FOR_GAME })} />
          <p>{t('pop.allDone.locked', { count: TASKS_FOR_GAME - completedToday })}</p>
          <p>{t('pop.allDone.progress', { done: completedToday, needed: TASKS_FOR_GAME })}</p>
        </div>
      )}
    </div>
  );
}
