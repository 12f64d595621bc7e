/** The menu that moves a matrix task to another quadrant; quadrants the
 *  move would not change are disabled. */
import type { Task } from '../../core';
import { RowMenu } from '../list/RowMenu';
import { useTasksEnv } from '../env';
import { QUADRANTS, quadrantPatch, type Quadrant } from '../logic/matrix';

export function QuadrantMenu({ task, today, onMove }: { task: Task; today: string; onMove: (task: Task, q: Quadrant) => void }) {
  const { t } = useTasksEnv();
  return (
    <RowMenu label={t('tasks.matrix.moveTo', { title: task.title })}>
      {(run) =>
        QUADRANTS.map((q) => (
          <button key={q} role="menuitem" type="button" disabled={quadrantPatch(task, q, today) === null} onClick={run(() => onMove(task, q))}>
            {t(`tasks.matrix.quadrant.${q}.title`)}
          </button>
        ))
      }
    </RowMenu>
  );
}
