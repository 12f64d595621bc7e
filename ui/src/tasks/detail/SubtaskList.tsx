/** The subtasks of a top-level task: open ones first, then by sort key, each
 *  with a check-off box; below, an input whose Enter adds a subtask after the
 *  last one. */
import { useState } from 'react';
import type { Task } from '../../core';
import { keyBetween, maxKey } from '../../core';
import { tryDispatch, useTasksEnv } from '../env';
import { CheckOffBox } from '../list/CheckOffBox';
import type { ReportFn } from './TaskDetail';

export const SUBTASK_TITLE_MAX = 500;

export function SubtaskList({ parent, subtasks, sound, onReport }: { parent: Task; subtasks: readonly Task[]; sound: boolean; onReport: ReportFn }) {
  const { t, controller } = useTasksEnv();
  const [text, setText] = useState('');
  const ordered = [...subtasks].sort(
    (a, b) => Number(a.status === 'done') - Number(b.status === 'done') || (a.sort_key < b.sort_key ? -1 : a.sort_key > b.sort_key ? 1 : 0),
  );
  return (
    <section aria-label={t('tasks.detail.subtasks')}>
      <h3>{t('tasks.detail.subtasks')}</h3>
      <ul>
        {ordered.map((s) => (
          <li key={s.id} data-done={s.status === 'done' || undefined}>
            <CheckOffBox
              checked={s.status === 'done'}
              label={t('tasks.complete', { title: s.title })}
              sound={sound}
              onToggle={(complete) =>
                onReport(
                  tryDispatch(controller, complete ? 'task.complete' : 'task.reopen', { id: s.id }),
                  t(complete ? 'tasks.toast.completed' : 'tasks.toast.reopened', { title: s.title }),
                )
              }
            />
            <span>{s.title}</span>
          </li>
        ))}
      </ul>
      <input
        className="tk-input"
        placeholder={t('tasks.detail.subtaskPlaceholder')}
        aria-label={t('tasks.detail.subtaskPlaceholder')}
        maxLength={SUBTASK_TITLE_MAX}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const title = text.trim();
          if (!title) return;
          const sortKey = keyBetween(maxKey(subtasks.map((s) => s.sort_key)), null);
          if (tryDispatch(controller, 'subtask.create', { parent_task_id: parent.id, title, sort_key: sortKey })) setText('');
        }}
      />
    </section>
  );
}
