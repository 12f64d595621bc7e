/** The task rows of the project detail: the check-off box, the title as a
 *  button that opens the task, and for open tasks with a date the short date
 *  and the overdue mark. Uses the list rows' look and check-off box. */
import type { Task } from '../../core';
import { isOverdue } from '../../core';
import { CheckOffBox } from '../../tasks/list/CheckOffBox';
import { useTasksEnv } from '../../tasks/env';
import { formatShortDate } from '../../texts/format';

export interface ProjectTaskRowsProps {
  readonly tasks: readonly Task[];
  readonly today: string;
  readonly sound: boolean;
  readonly onToggle: (task: Task, complete: boolean) => void;
  readonly onOpen: (task: Task) => void;
}

export function ProjectTaskRows({ tasks, today, sound, onToggle, onOpen }: ProjectTaskRowsProps) {
  const { t, lang } = useTasksEnv();
  return (
    <ul className="tk-task-list">
      {tasks.map((task) => {
        const done = task.status === 'done';
        const overdue = isOverdue(task, today);
        return (
          <li key={task.id} className="tk-task-row" data-task-id={task.id} data-done={done || undefined}>
            <CheckOffBox checked={done} label={t('tasks.complete', { title: task.title })} sound={sound} onToggle={(c) => onToggle(task, c)} />
            <div className="tk-task-body">
              <button type="button" className="tk-task-title" onClick={() => onOpen(task)}>
                {task.title}
              </button>
              {!done && task.due_date && (
                <div className="tk-task-meta" data-overdue={overdue || undefined}>
                  {formatShortDate(task.due_date, lang)}
                  {overdue && <span className="tk-task-overdue">{` · ${t('projects.overview.overdue')}`}</span>}
                </div>
              )}
            </div>
          </li>
        );
      })}
    </ul>
  );
}
