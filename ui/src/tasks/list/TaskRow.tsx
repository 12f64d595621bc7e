/** One task row: the check-off box, the title (opens the detail), the meta
 *  line (project or "Persönlich", due editor, repeat icon, overdue mark) and,
 *  for open rows of the main list that are not held, the move menu and
 *  dragging. Memoised: rows re-render only when their own props change. */
import { Repeat } from 'lucide-react';
import { memo } from 'react';
import type { Mutation, Project, Task } from '../../core';
import { isOverdue } from '../../core';
import { DueEditor } from '../due/DueEditor';
import { useTasksEnv } from '../env';
import type { DueValue } from '../logic/due';
import type { MoveTarget } from '../logic/moves';
import { CheckOffBox } from './CheckOffBox';
import { MoveMenu } from './MoveMenu';
import { Chip } from '../../kit/Chip';

/** Callbacks shared by all rows of a list; kept stable by the view. */
export interface RowActions {
  toggle(task: Task, complete: boolean, index: number): void;
  open(task: Task): void;
  step(task: Task, step: -1 | 1): void;
  move(task: Task, target: MoveTarget, label: string): void;
  dueChanged(task: Task, mutation: Mutation, value: DueValue): void;
  dragStart(task: Task): void;
  dragOverRow(task: Task, index: number, after: boolean): void;
  drop(): void;
  dragEnd(): void;
}

export interface TaskRowProps {
  readonly task: Task;
  readonly index: number;
  readonly project: Project | undefined;
  readonly today: string;
  readonly timeZone: string;
  readonly held: boolean;
  readonly isNew: boolean;
  /** Open row of the main list that is not held: menu and dragging. */
  readonly movable: boolean;
  readonly canUp: boolean;
  readonly canDown: boolean;
  readonly targets: readonly { readonly key: MoveTarget; readonly label: string }[];
  readonly sound: boolean;
  readonly dropMark: 'before' | 'after' | null;
  readonly actions: RowActions;
}

export const TaskRow = memo(function TaskRow(props: TaskRowProps) {
  const { task, index, project, today, timeZone, held, isNew, movable, actions } = props;
  const { t } = useTasksEnv();
  const overdue = isOverdue(task, today);
  const done = task.status === 'done';
  return (
    <li
      className="tk-task-row"
      data-task-id={task.id}
      data-done={done || undefined}
      data-leaving={held || undefined}
      data-drop={props.dropMark ?? undefined}
      draggable={movable}
      onDragStart={
        movable
          ? (e) => {
              e.dataTransfer?.setData('text/plain', task.id);
              actions.dragStart(task);
            }
          : undefined
      }
      onDragOver={(e) => {
        const rect = e.currentTarget.getBoundingClientRect();
        e.preventDefault();
        actions.dragOverRow(task, index, e.clientY > rect.top + rect.height / 2);
      }}
      onDrop={(e) => {
        e.preventDefault();
        actions.drop();
      }}
      onDragEnd={actions.dragEnd}
    >
      <CheckOffBox checked={done} label={t('tasks.complete', { title: task.title })} sound={props.sound} onToggle={(c) => actions.toggle(task, c, index)} />
      <div className="tk-task-body">
        <button type="button" className="tk-task-title" onClick={() => actions.open(task)}>
          {task.title}
        </button>
        {isNew && <Chip tone="accent">{t('tasks.new')}</Chip>}
        <div className="tk-task-meta" data-overdue={overdue || undefined}>
          {project ? (
            <span className="tk-task-project">
              <span className="tk-dot" style={{ background: project.color }} aria-hidden />
              {project.name}
            </span>
          ) : (
            <span className="tk-task-project">{t('tasks.personal')}</span>
          )}
          {task.due_date && <span aria-hidden> · </span>}
          <DueEditor task={task} today={today} timeZone={timeZone} onChanged={(m, v) => actions.dueChanged(task, m, v)} />
          {task.recurrence_rule && <Repeat size={14} aria-label={t('tasks.repeat.icon')} role="img" />}
          {overdue && (
            <span className="tk-task-overdue">
              {' · '}
              {t('tasks.overdue')}
            </span>
          )}
        </div>
      </div>
      {movable && (
        <MoveMenu task={task} today={today} targets={props.targets} canUp={props.canUp} canDown={props.canDown} onStep={actions.step} onMove={actions.move} />
      )}
    </li>
  );
});
