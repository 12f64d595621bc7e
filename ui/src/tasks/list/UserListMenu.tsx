/** The menu of a user list's section header: rename, move left or right
 *  (disabled at the ends or without room between the neighbours' keys) and
 *  delete. */
import * as Popover from '@radix-ui/react-popover';
import { MoreHorizontal } from 'lucide-react';
import { useState } from 'react';
import type { TaskList } from '../../core';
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
  const [open, setOpen] = useState(false);
  const run = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const label = t('tasks.customList.menu', { name: list.name });
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className="tk-icon-button" aria-label={label} title={label}>
          <MoreHorizontal size={16} aria-hidden />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="tk-popover" sideOffset={8} align="start" onEscapeKeyDown={(e) => e.stopPropagation()}>
          <div role="menu" aria-label={label}>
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
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
