/** `TaskDetail`: replaces the list when a task is opened. Every editable
 *  field of the task, dispatched as it is edited: title, status, priority,
 *  due, repeat, project (with its subtasks), list, assignee, notes,
 *  subtasks and history. Back or an unhandled Escape stores pending notes
 *  and closes. */
import { ArrowLeft } from 'lucide-react';
import { useRef } from 'react';
import type { Mutation, ReadyState, Task } from '../../core';
import { SelectBox } from '../../kit/SelectBox';
import { DueEditor } from '../due/DueEditor';
import { tryDispatch, useTasksEnv } from '../env';
import { dueText, weekdayName } from '../format';
import { currentPreset, PRESETS, ruleForChoice } from '../logic/repeat';
import { orderUserLists } from '../logic/membership';
import { AssigneeField } from './AssigneeField';
import { DetailTitle } from './DetailTitle';
import { NotesField } from './NotesField';
import { PillGroup } from './PillGroup';
import { SubtaskList } from './SubtaskList';
import { TaskHistory } from './TaskHistory';
import { TaskTimeSection } from '../../views/time/TaskTimeSection';
import { Button } from '../../kit/Button';
import { IconButton } from '../../kit/IconButton';

export type ReportFn = (mutation: Mutation | null, message: string) => void;

export interface TaskDetailProps {
  readonly task: Task;
  readonly state: ReadyState;
  readonly today: string;
  readonly onClose: () => void;
  readonly onReport: ReportFn;
}

const STATUSES = ['todo', 'doing', 'done'] as const;
/** The select value standing for "no project" or "no list" (ids are UUIDs). */
const NONE = '';

export function TaskDetail(props: TaskDetailProps) {
  // A new task gets a fresh detail (fields start from its stored values).
  return <TaskDetailBody key={props.task.id} {...props} />;
}

function TaskDetailBody({ task, state, today, onClose, onReport }: TaskDetailProps) {
  const env = useTasksEnv();
  const { t, lang, controller } = env;
  const flushNotes = useRef<() => void>(() => undefined);
  const timeZone = state.profile.timezone;
  const topLevel = task.parent_task_id === null;
  const sound = state.profile.settings.popSound !== false;
  const update = (patch: Record<string, unknown>, message: string) => onReport(tryDispatch(controller, 'task.update', { id: task.id, patch }), message);

  const close = () => {
    flushNotes.current();
    onClose();
  };

  const chooseStatus = (status: (typeof STATUSES)[number]) => {
    if (status === task.status) return;
    const label = t(`tasks.detail.statusValue.${status}`);
    if (status === 'done') {
      if (sound && env.panelVisible() && document.visibilityState !== 'hidden') env.playPop();
      onReport(tryDispatch(controller, 'task.complete', { id: task.id }), t('tasks.toast.completed', { title: task.title }));
    } else if (task.status === 'done' && status === 'todo') {
      onReport(tryDispatch(controller, 'task.reopen', { id: task.id }), t('tasks.toast.reopened', { title: task.title }));
    } else {
      update(task.status === 'done' ? { status, completed_at: null } : { status }, `${t('tasks.detail.status')}: ${label}`);
    }
  };

  const preset = currentPreset(task.recurrence_rule, task.due_date);
  const presetLabel = (p: (typeof PRESETS)[number]) =>
    p === 'weekly' && task.due_date
      ? t('tasks.repeat.weekly', { weekday: weekdayName(task.due_date, lang) })
      : p === 'monthly' && task.due_date
        ? t('tasks.repeat.monthly', { day: Number(task.due_date.slice(8)) })
        : t(`tasks.repeat.${p}`);

  // Live rows only: deleted projects are not offered, deleted subtasks are
  // neither listed nor moved along with a project change.
  const projects = state.projects.filter((p) => !p.deleted_at && (!p.archived_at || p.id === task.project_id));
  const subtasks = state.tasks.filter((x) => x.parent_task_id === task.id && !x.deleted_at);
  const lists = orderUserLists(state.lists, lang);
  const note = task.source_ref && typeof task.source_ref.note_id === 'string' ? task.source_ref.note_id : null;
  const noteRow = note ? state.notes.find((n) => n.id === note) : undefined;

  const chooseProject = (projectId: string | null) => {
    if (projectId === task.project_id) return;
    const name = projectId ? (projects.find((p) => p.id === projectId)?.name ?? '') : t('tasks.composer.noProject');
    let first: Mutation | null = null;
    for (const row of [task, ...subtasks]) {
      const patch: Record<string, unknown> = { project_id: projectId };
      if (row.assignee_id) patch.assignee_id = null;
      const m = tryDispatch(controller, 'task.update', { id: row.id, patch });
      if (row === task) first = m;
    }
    onReport(first, `${t('tasks.detail.project')}: ${name}`);
  };

  return (
    <div
      className="tk-task-detail"
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !e.defaultPrevented) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <header>
        <IconButton label={t('tasks.detail.back')} icon={ArrowLeft} onClick={close} />
        <DetailTitle title={task.title} onCommit={(title) => update({ title }, `${t('tasks.detail.title')}: ${title}`)} />
      </header>
      {note &&
        (noteRow ? (
          <Button variant="ghost" onClick={() => env.navigate({ view: 'notes', noteId: note })}>
            {t('tasks.detail.fromNote', { title: noteRow.title || t('tasks.detail.fromNoteUntitled') })}
          </Button>
        ) : (
          <p>{t('tasks.detail.fromNoteMissing')}</p>
        ))}
      <PillGroup
        label={t('tasks.detail.status')}
        options={STATUSES.map((s) => ({ value: s, label: t(`tasks.detail.statusValue.${s}`) }))}
        value={task.status}
        onChoose={chooseStatus}
      />
      <PillGroup
        label={t('tasks.composer.priority')}
        options={([0, 1, 2, 3] as const).map((p) => ({ value: p, label: t(`tasks.priority.${p}`) }))}
        value={task.priority}
        onChoose={(priority) => priority !== task.priority && update({ priority }, `${t('tasks.composer.priority')}: ${t(`tasks.priority.${priority}`)}`)}
      />
      <div className="tk-detail-field">
        <span>{t('tasks.detail.due')}</span>
        <DueEditor
          task={task}
          today={today}
          timeZone={timeZone}
          emptyLabel={t('date.noDate')}
          pill
          onChanged={(m, v) => onReport(m, `${t('tasks.toast.rescheduled')} · ${dueText(v, lang, t) || t('date.noDate')}`)}
        />
      </div>
      {topLevel && (
        <div className="tk-detail-field">
          <span>{t('tasks.detail.repeat')}</span>
          <SelectBox<(typeof PRESETS)[number] | 'none' | 'custom'>
            label={t('tasks.detail.repeat')}
            disabled={!task.due_date}
            value={preset}
            options={[
              { value: 'none', label: t('tasks.repeat.none') },
              ...PRESETS.map((p) => ({ value: p, label: presetLabel(p) })),
              ...(preset === 'custom' ? [{ value: 'custom' as const, label: t('tasks.repeat.custom'), disabled: true }] : []),
            ]}
            onChange={(choice) => {
              if (!task.due_date || choice === preset || choice === 'custom') return;
              const rule = ruleForChoice(choice, task.due_date);
              if (rule === task.recurrence_rule) return;
              update({ recurrence_rule: rule }, t('tasks.history.repeat'));
            }}
          />
        </div>
      )}
      {topLevel && !task.due_date && <p className="tk-hint">{t('tasks.detail.repeatNeedsDate')}</p>}
      <div className="tk-detail-field">
        <span>{t('tasks.detail.project')}</span>
        <SelectBox
          label={t('tasks.detail.project')}
          disabled={!topLevel}
          value={task.project_id ?? NONE}
          options={[{ value: NONE, label: t('tasks.composer.noProject') }, ...projects.map((p) => ({ value: p.id, label: p.name }))]}
          onChange={(id) => chooseProject(id === NONE ? null : id)}
        />
      </div>
      {topLevel && (
        <div className="tk-detail-field">
          <span>{t('tasks.detail.list')}</span>
          <SelectBox
            label={t('tasks.detail.list')}
            value={task.list_id ?? NONE}
            options={[{ value: NONE, label: t('tasks.detail.noList') }, ...lists.map((l) => ({ value: l.id, label: l.name }))]}
            onChange={(id) => {
              const listId = id === NONE ? null : id;
              if (listId === task.list_id) return;
              update({ list_id: listId }, `${t('tasks.detail.list')}: ${lists.find((l) => l.id === listId)?.name ?? t('tasks.detail.noList')}`);
            }}
          />
        </div>
      )}
      {task.project_id && <AssigneeField task={task} projectId={task.project_id} userId={state.profile.id} onReport={onReport} />}
      <NotesField stored={task.notes} flushRef={flushNotes} onStore={(notes) => update({ notes }, t('tasks.history.notes'))} />
      {topLevel && <SubtaskList parent={task} subtasks={subtasks} sound={sound} onReport={onReport} />}
      <TaskTimeSection task={task} state={state} onReport={onReport} />
      <TaskHistory task={task} timeZone={timeZone} />
    </div>
  );
}
