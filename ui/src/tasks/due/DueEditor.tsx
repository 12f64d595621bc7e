/** `DueEditor`: the due button of a task (rows, detail). Commits only the
 *  changed fields among `due_date`, `due_time`, `duration_min` as one
 *  "task.update" and tells the caller the mutation and the new value. */
import type { Mutation, Task } from '../../core';
import { tryDispatch, useTasksEnv } from '../env';
import { dueText } from '../format';
import { duePatch, taskDue, type DueValue } from '../logic/due';
import { DuePopover } from './DuePopover';

export interface DueEditorProps {
  readonly task: Pick<Task, 'id' | 'title' | 'due_date' | 'due_time' | 'duration_min' | 'recurrence_rule'>;
  readonly today: string;
  readonly timeZone: string;
  /** Shown when there is no date; without it only a calendar icon shows. */
  readonly emptyLabel?: string;
  readonly className?: string;
  /** Shows the trigger as the kit's trigger pill. */
  readonly pill?: boolean;
  readonly onChanged?: (mutation: Mutation, value: DueValue) => void;
}

export function DueEditor({ task, today, timeZone, emptyLabel, className, pill, onChanged }: DueEditorProps) {
  const { t, lang, controller } = useTasksEnv();
  const due = taskDue(task);
  const text = dueText(due, lang, t);
  const label = text ? t('tasks.due.change', { title: task.title, due: text }) : t('tasks.due.set', { title: task.title });
  return (
    <DuePopover
      value={due}
      today={today}
      timeZone={timeZone}
      allowNone={!task.recurrence_rule}
      label={label}
      className={className}
      pill={pill}
      onCommit={(value) => {
        const patch = duePatch(task, value);
        if (!patch) return;
        const m = tryDispatch(controller, 'task.update', { id: task.id, patch });
        if (m) onChanged?.(m, value);
      }}
    >
      {text || emptyLabel || null}
    </DuePopover>
  );
}
