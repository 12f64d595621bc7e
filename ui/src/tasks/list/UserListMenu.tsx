/** The menu of a user list's section header: rename, move left or right
 *  (disabled at the ends or without room between the neighbours' keys) and
 *  delete. */
import type { TaskList } from '../../core';
import { RowMenu } from './RowMenu';
import { useTasksEnv } from '../env';

export interface UserListMenuProps {
  readonly list: TaskList;
  readonly leftKey: string | null;
  readonly rightKey: string | null;
  readonly onRename: () => void;
  readonly onMove: (sortKey: string) => void;
  readonly onDelete: () => void;
}

export function UserListMenu({ list, leftKey, rightKey, onRename, onMove, onDelete }: UserListMenuProps) {
  const { t } = useTasksEnv();
  return (
    <RowMenu label={t('tasks.customList.menu', { name: list.name })}>
      {(run) => (
        <>
          <button role="menuitem" type="button" onClick={run(onRename)}>
            {t('tasks.customList.rename')}
          </button>
          <button role="menuitem" type="button" disabled={leftKey === null} onClick={run(() => onMove(leftKey!))}>
            {t('tasks.customList.moveLeft')}
          </button>
          <button role="menuitem" type="button" disabled={rightKey === null} onClick={run(() => onMove(rightKey!))}>
            {t('tasks.customList.moveRight')}
          </button>
          <button role="menuitem" type="button" onClick={run(onDelete)}>
            {t('tasks.customList.delete')}
          </button>
        </>
      )}
    </RowMenu>
  );
}
