/** The all-done state: "Alles gepoppt." with the weekly-game teaser (the
 *  game button once the game is unlocked today, else the progress towards
 *  it). The figures are the game's own unlock figures: the same tasks count
 *  here as for the unlock, and the rounds are those the game view reported. */
import { PartyPopper } from 'lucide-react';
import { useSyncExternalStore } from 'react';
import type { Task } from '../../core';
import { useTasksEnv } from '../env';
import { Button } from '../../kit/Button';
import { useGameReportSource } from '../../views/game/report';
import { teaser, unlockFigures } from '../../views/game/logic/unlock';

export interface AllDonePanelProps {
  readonly tasks: readonly Task[];
  readonly userId: string;
  readonly timeZone: string;
}

export function AllDonePanel({ tasks, userId, timeZone }: AllDonePanelProps) {
  const { t, navigate, now } = useTasksEnv();
  const source = useGameReportSource();
  const report = useSyncExternalStore(source.subscribe, source.getState);
  const shown = teaser(unlockFigures({ tasks, userId, timeZone, nowMs: now(), backend: report.backend, scoredToday: report.scoredToday }));
  return (
    <div className="tk-all-done">
      <PartyPopper size={48} aria-hidden className="tk-all-done-art" />
      <h3>{t('pop.allDone.title')}</h3>
      <p>{t('pop.allDone.text')}</p>
      {shown.kind === 'locked' ? (
        <div className="tk-all-done-game">
          <progress max={shown.needed} value={shown.done} aria-label={t('pop.allDone.progress', { done: shown.done, needed: shown.needed })} />
          <p>{t('pop.allDone.locked', { count: shown.missing })}</p>
          <p>{t('pop.allDone.progress', { done: shown.done, needed: shown.needed })}</p>
        </div>
      ) : (
        <div className="tk-all-done-game">
          <Button onClick={() => navigate({ view: 'game' })}>{t('pop.allDone.play')}</Button>
          <p>{shown.kind === 'rounds' ? t('pop.allDone.roundsLeft', { count: shown.roundsLeft }) : t('pop.allDone.practice')}</p>
        </div>
      )}
    </div>
  );
}
