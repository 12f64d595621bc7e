/** The menu that moves a matrix task to another quadrant; quadrants the
 *  move would not change are disabled. */
import * as Popover from '@radix-ui/react-popover';
import { MoreHorizontal } from 'lucide-react';
import { useState } from 'react';
import type { Task } from '../../core';
import { useTasksEnv } from '../env';
import { QUADRANTS, quadrantPatch, type Quadrant } from '../logic/matrix';

export function QuadrantMenu({ task, today, onMove }: { task: Task; today: string; onMove: (task: Task, q: Quadrant) => void }) {
  const { t } = useTasksEnv();
  const [open, setOpen] = useState(false);
  const label = t('tasks.matrix.moveTo', { title: task.title });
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
            {QUADRANTS.map((q) => (
              <button
                key={q}
                role="menuitem"
                type="button"
                disabled={quadrantPatch(task, q, today) === null}
                onClick={() => {
                  setOpen(false);
                  onMove(task, q);
                }}
              >
                {t(`tasks.matrix.quadrant.${q}.title`)}
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
