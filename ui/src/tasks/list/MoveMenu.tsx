/** The move menu of an open row: "Nach oben", "Nach unten", then the lists
 *  the task can be moved to; entries that would change nothing are disabled. */
import type { Task } from '../../core';
import { useTasksEnv } from '../env';
import { movePatch, type MoveTarget } from '../logic/moves';
import { RowMenu } from './RowMenu';

export interface MoveMenuProps {
  readonly task: Task;
  readonly today: string;
  readonly targets: readonly { readonly key: MoveTarget; readonly label: string }[];
  readonly canUp: boolean;
  readonly canDown: boolean;
  readonly onStep: (task: Task, step: -1 | 1) => void;
  readonly onMove: (task: Task, target: MoveTarget, label: string) => void;
}

export function MoveMenu({ task, today, targets, canUp, canDown, onStep, onMove }: MoveMenuProps) {
  const { t } = useTasksEnv();
  return (
    <RowMenu label={t('tasks.move.menu', { title: task.title })}>
      {(run) => (
        <>
          <button role="menuitem" type="button" disabled={!canUp} onClick={run(() => onStep(task, -1))}>
            {t('tasks.move.up')}
          </button>
          <button role="menuitem" type="button" disabled={!canDown} onClick={run(() => onStep(task, 1))}>
            {t('tasks.move.down')}
          </button>
          <div role="group" aria-label={t('tasks.move.to')}>
            <span className="tk-menu-heading">{t('tasks.move.to')}</span>
            {targets.map((target) => (
              <button
                key={target.key}
                role="menuitem"
                type="button"
                disabled={movePatch(task, target.key, today) === null}
                onClick={run(() => onMove(task, target.key, target.label))}
              >
                {target.label}
              </button>
            ))}
          </div>
        </>
      )}
    </RowMenu>
  );
}
