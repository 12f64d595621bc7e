/** "Zuständig": the members of the task's project ("Ich" for the user, else
 *  their name, else "Unbekannt"); until they are loaded (or when loading
 *  fails) only the current assignee. Choosing the creator clears the
 *  assignment; an unchanged choice dispatches nothing. */
import { useEffect, useState } from 'react';
import type { Member, Task } from '../../core';
import { SelectBox } from '../../kit/SelectBox';
import { tryDispatch, useTasksEnv } from '../env';
import type { ReportFn } from './TaskDetail';

export function AssigneeField({ task, projectId, userId, onReport }: { task: Task; projectId: string; userId: string; onReport: ReportFn }) {
  const { t, controller, loadMembers } = useTasksEnv();
  const [members, setMembers] = useState<readonly Member[] | null>(null);
  useEffect(() => {
    setMembers(null);
    if (!loadMembers) return;
    let current = true;
    loadMembers(projectId).then(
      (m) => current && setMembers(m),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [projectId, loadMembers]);

  const currentId = task.assignee_id ?? task.created_by ?? '';
  const nameOf = (id: string, name?: string) => (id === userId ? t('tasks.detail.me') : name || t('tasks.detail.unknown'));
  const options = members && members.length ? members.map((m) => ({ id: m.userId, label: nameOf(m.userId, m.name) })) : [{ id: currentId, label: nameOf(currentId) }];
  if (!options.some((o) => o.id === currentId)) options.unshift({ id: currentId, label: nameOf(currentId) });

  return (
    <div className="tk-detail-field">
      <span>{t('tasks.detail.assignee')}</span>
      <SelectBox
        label={t('tasks.detail.assignee')}
        value={currentId}
        options={options.map((o) => ({ value: o.id, label: o.label }))}
        onChange={(chosen) => {
          const assignee = chosen === task.created_by ? null : chosen;
          if (assignee === task.assignee_id) return;
          const label = options.find((o) => o.id === chosen)?.label ?? '';
          onReport(tryDispatch(controller, 'task.assign', { id: task.id, assignee_id: assignee }), `${t('tasks.detail.assignee')}: ${label}`);
        }}
      />
    </div>
  );
}
