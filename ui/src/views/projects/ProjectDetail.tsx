/** The project detail: header with status and actions, figures, the target
 *  date, status and area fields, milestones and the project's tasks (a task
 *  opens the task detail in place). Choosing the current value of a field
 *  or renaming to the same name dispatches nothing. */
import { CalendarDays, Plus, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { keyBetween, maxKey, type Client, type Milestone, type ReadyState, type Task } from '../../core';
import { Button } from '../../kit/Button';
import { Chip } from '../../kit/Chip';
import { DatePicker } from '../../kit/DatePicker';
import { IconButton } from '../../kit/IconButton';
import { Input } from '../../kit/Input';
import { Pill } from '../../kit/Pill';
import { Popover } from '../../kit/Popover';
import { SelectBox } from '../../kit/SelectBox';
import { formatPercent } from '../../texts/format';
import { TaskDetail } from '../../tasks/detail/TaskDetail';
import { useTasksEnv } from '../../tasks/env';
import { DoneSection } from '../../tasks/list/DoneSection';
import { RowMenu } from '../../tasks/list/RowMenu';
import { compareDoneOrder, compareListOrder } from '../../tasks/logic/membership';
import { ProjectTimeSection } from '../time/ProjectTimeSection';
import { MembersPanel } from '../sharing/MembersPanel';
import { StatusPagePanel } from '../sharing/StatusPagePanel';
import { NameForm } from './NameForm';
import { ProjectTaskRows } from './ProjectTaskRows';
import { BackButton, ProgressBar, StatusChip, useDayMonth, useReport, type ProjectsData } from './common';
import { orderMilestones, STATUS_ORDER } from './logic/projects';

export interface ProjectDetailProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly projectId: string;
  readonly today: string;
  readonly onBack: () => void;
}

const AUTO = 'auto';
const NO_AREA = 'none';

/** Areas offered for a project: the active ones, plus its current area when
 *  that is archived. A current area that is gone (deleted) is not offered;
 *  the select then shows "no area" chosen, since that is what the list shows. */
export function areaChoices(areas: readonly Client[], currentId: string | null): Client[] {
  return areas.filter((a) => !a.deleted_at && (!a.archived_at || a.id === currentId));
}

export function ProjectDetail({ state, data, projectId, today, onBack }: ProjectDetailProps) {
  const { t, lang, toast } = useTasksEnv();
  const report = useReport();
  const dayMonth = useDayMonth(today);
  const [openTask, setOpenTask] = useState<string | null>(null);
  const [renaming, setRenaming] = useState(false);
  const [milestoneForm, setMilestoneForm] = useState(false);
  const [pickTarget, setPickTarget] = useState(false);
  const [taskTitle, setTaskTitle] = useState('');
  const [sharingRole, setSharingRole] = useState<string | null>(null);
  const info = data.infos.get(projectId);
  const milestones = useMemo(() => orderMilestones(state.milestones, projectId), [state.milestones, projectId]);
  const sound = state.profile.settings.popSound !== false;

  if (!info || info.project.deleted_at) {
    return (
      <div className="tk-projects">
        <BackButton onClick={onBack} />
        <p className="tk-empty">{t('projects.detail.missing')}</p>
      </div>
    );
  }
  const { project, figures } = info;
  const detailTask = openTask ? state.tasks.find((x) => x.id === openTask) : undefined;
  if (detailTask) {
    return (
      <div className="tk-projects">
        <TaskDetail task={detailTask} state={state} today={today} onClose={() => setOpenTask(null)} onReport={(m, message) => m && toast?.({ mutation: m, message })} />
      </div>
    );
  }

  const rename = (name: string) => {
    if (name === project.name) {
      setRenaming(false);
      return true;
    }
    const m = report('project.update', { id: project.id, patch: { name } }, t('projects.detail.renamed', { name }));
    if (m) setRenaming(false);
    return m !== null;
  };
  const archived = project.archived_at !== null;
  const setTarget = (date: string | null) => {
    setPickTarget(false);
    if (date === project.target_date) return;
    report('project.update', { id: project.id, patch: { target_date: date } }, t('projects.detail.targetChanged'));
  };

  const areas = areaChoices(state.clients, project.client_id);
  const currentArea = areas.find((a) => a.id === project.client_id);
  const areaValue = currentArea ? currentArea.id : NO_AREA;
  const statusValue = project.status_override ?? AUTO;

  const tasks = info.tasks;
  const doing = tasks.filter((x) => x.status === 'doing').sort(compareListOrder);
  const todo = tasks.filter((x) => x.status === 'todo').sort(compareListOrder);
  const done = tasks.filter((x) => x.status === 'done').sort(compareDoneOrder);
  const toggle = (task: Task, complete: boolean) =>
    complete
      ? report('task.complete', { id: task.id }, t('tasks.toast.completed', { title: task.title }))
      : report('task.reopen', { id: task.id }, t('tasks.toast.reopened', { title: task.title }));
  const open = (task: Task) => setOpenTask(task.id);
  const addTask = () => {
    const title = taskTitle.trim();
    if (!title) return;
    const sortKey = keyBetween(maxKey(tasks.map((x) => x.sort_key)), null);
    const m = report('task.create', { title, project_id: project.id, due_date: null, sort_key: sortKey }, t('projects.detail.taskCreated', { title }));
    if (m) setTaskTitle('');
  };

  return (
    <div className="tk-projects tk-project-detail">
      <BackButton onClick={onBack} />
      <header className="tk-project-detail-head">
        <span className="tk-dot tk-project-dot-lg" style={{ background: project.color }} aria-hidden />
        <h2 className="tk-projects-title">{project.name}</h2>
        {archived ? <Chip>{t('projects.archived')}</Chip> : <StatusChip info={info} />}
        <RowMenu label={t('projects.detail.actions', { name: project.name })}>
          {(run) => (
            <>
              <button role="menuitem" type="button" onClick={run(() => setRenaming(true))}>
                {t('projects.detail.rename')}
              </button>
              <button
                role="menuitem"
                type="button"
                onClick={run(() =>
                  report(
                    'project.archive',
                    { id: project.id, archived: !archived },
                    archived ? t('projects.list.restored', { name: project.name }) : t('projects.detail.archivedToast', { name: project.name }),
                  ),
                )}
              >
                {archived ? t('projects.list.restore') : t('projects.detail.archive')}
              </button>
            </>
          )}
        </RowMenu>
      </header>
      {renaming && (
        <NameForm
          label={t('projects.detail.rename')}
          initial={project.name}
          submit={t('common.save')}
          cancel={t('common.cancel')}
          maxLength={120}
          onSubmit={rename}
          onCancel={() => setRenaming(false)}
        />
      )}

      <dl className="tk-project-figures">
        <div>
          <dt>{t('projects.detail.progress')}</dt>
          <dd>
            {formatPercent(figures.progress, lang)}
            <ProgressBar value={figures.progress} color={project.color} />
          </dd>
        </div>
        <div>
          <dt>{t('projects.detail.open')}</dt>
          <dd>{figures.open}</dd>
        </div>
        <div data-alert={figures.overdue > 0 || undefined}>
          <dt>{t('projects.detail.overdue')}</dt>
          <dd>{figures.overdue}</dd>
        </div>
      </dl>

      <div className="tk-project-fields">
        <span className="tk-project-field-label">{t('projects.detail.targetLabel')}</span>
        <Popover
          open={pickTarget}
          onOpenChange={setPickTarget}
          label={t('projects.detail.targetLabel')}
          trigger={
            <Pill
              aria-label={project.target_date ? t('projects.detail.targetChange', { date: dayMonth(project.target_date) }) : t('projects.detail.targetPick')}
            >
              <CalendarDays size={14} aria-hidden />
              {project.target_date ? dayMonth(project.target_date) : t('projects.noTarget')}
            </Pill>
          }
        >
          <DatePicker value={project.target_date} today={today} title={t('projects.detail.targetLabel')} allowPast onPick={setTarget} />
        </Popover>

        <span className="tk-project-field-label">{t('projects.detail.status')}</span>
        <SelectBox
          label={t('projects.detail.status')}
          value={statusValue}
          options={[
            { value: AUTO, label: t('projects.status.automatic', { status: t(`projects.status.${info.status.automatic}`) }) },
            ...STATUS_ORDER.map((s) => ({ value: s, label: t(`projects.status.${s}`) })),
          ]}
          onChange={(v) => {
            if (v === statusValue) return;
            report('project.set_status', { id: project.id, status: v === AUTO ? null : v }, t('projects.status.changed'));
          }}
        />

        {state.clients.length > 0 && (
          <>
            <span className="tk-project-field-label">{t('projects.detail.area')}</span>
            <SelectBox
              label={t('projects.detail.area')}
              value={areaValue}
              options={[{ value: NO_AREA, label: t('projects.detail.noArea') }, ...areas.map((a) => ({ value: a.id, label: a.name }))]}
              onChange={(v) => {
                if (v === areaValue) return;
                const area = areas.find((a) => a.id === v);
                report(
                  'project.assign_client',
                  { id: project.id, client_id: area ? area.id : null },
                  t('projects.detail.assigned', { name: area ? area.name : t('projects.detail.noArea') }),
                );
              }}
            />
          </>
        )}
      </div>

      <section className="tk-project-section" aria-label={t('projects.detail.milestones')}>
        <h3 className="tk-projects-group-head">
          <span>{t('projects.detail.milestones')}</span>
          <Button variant="ghost" size="sm" icon={<Plus size={14} />} aria-expanded={milestoneForm} onClick={() => setMilestoneForm(!milestoneForm)}>
            {t('projects.detail.milestoneAdd')}
          </Button>
        </h3>
        {milestoneForm && (
          <NameForm
            label={t('projects.detail.milestonePlaceholder')}
            placeholder={t('projects.detail.milestonePlaceholder')}
            maxLength={200}
            keepOpen
            onSubmit={(title) =>
              report(
                'milestone.create',
                { project_id: project.id, title, sort_key: keyBetween(maxKey(milestones.map((m) => m.sort_key)), null) },
                t('projects.detail.milestoneAdded', { title }),
              ) !== null
            }
            onCancel={() => setMilestoneForm(false)}
          />
        )}
        {milestones.length === 0 ? (
          <p className="tk-hint">{t('projects.detail.milestonesEmpty')}</p>
        ) : (
          <ul className="tk-milestones">
            {milestones.map((m) => (
              <MilestoneRow key={m.id} milestone={m} today={today} />
            ))}
          </ul>
        )}
      </section>

      <section className="tk-project-section" aria-label={t('projects.detail.tasks')}>
        <h3 className="tk-projects-group-head">
          <span>{t('projects.detail.tasks')}</span>
          <span className="tk-hint">{t('projects.detail.openCount', { count: figures.open })}</span>
        </h3>
        <form
          className="tk-projects-form"
          onSubmit={(e) => {
            e.preventDefault();
            addTask();
          }}
        >
          <Input
            className="tk-projects-add"
            aria-label={t('projects.detail.taskLabel', { name: project.name })}
            placeholder={t('projects.detail.taskPlaceholder')}
            maxLength={500}
            value={taskTitle}
            onChange={(e) => setTaskTitle(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && taskTitle) {
                e.preventDefault();
                e.stopPropagation();
                setTaskTitle('');
              }
            }}
          />
        </form>
        {tasks.length === 0 ? (
          <p className="tk-hint">{t('projects.detail.tasksEmpty')}</p>
        ) : (
          <>
            {(
              [
                ['doing', doing],
                ['todo', todo],
              ] as const
            ).map(([key, group]) =>
              group.length === 0 ? null : (
                <div key={key} className="tk-project-task-group">
                  <h4 className="tk-project-task-group-head">{`${t(`projects.detail.group.${key}`)} · ${group.length}`}</h4>
                  <ProjectTaskRows tasks={group} today={today} sound={sound} onToggle={toggle} onOpen={open} />
                </div>
              ),
            )}
            {done.length > 0 && (
              <DoneSection count={done.length}>
                <ProjectTaskRows tasks={done} today={today} sound={sound} onToggle={toggle} onOpen={open} />
              </DoneSection>
            )}
          </>
        )}
      </section>

      <ProjectTimeSection state={state} projectId={project.id} />
      <MembersPanel target={{ project_id: projectId }} userId={state.profile.id} online={state.online} onOwnRole={setSharingRole} />
      {(sharingRole === 'owner' || sharingRole === 'editor') && <StatusPagePanel projectId={projectId} online={state.online} />}
    </div>
  );
}

function MilestoneRow({ milestone, today }: { milestone: Milestone; today: string }) {
  const { t } = useTasksEnv();
  const report = useReport();
  const dayMonth = useDayMonth(today);
  const [picking, setPicking] = useState(false);
  const done = milestone.done_at !== null;
  const label = t('projects.detail.milestoneDone', { title: milestone.title });
  return (
    <li className="tk-milestone" data-done={done || undefined}>
      <input
        type="checkbox"
        className="tk-checkbox"
        aria-label={label}
        checked={done}
        onChange={() => report('milestone.complete', { id: milestone.id, done: !done }, label)}
      />
      <span className="tk-milestone-title">{milestone.title}</span>
      <Popover
        open={picking}
        onOpenChange={setPicking}
        label={t('date.dueOn')}
        trigger={<Pill>{milestone.due_date ? dayMonth(milestone.due_date) : t('projects.detail.noDate')}</Pill>}
      >
        <DatePicker
          value={milestone.due_date}
          today={today}
          title={t('date.dueOn')}
          allowPast
          onPick={(d) => {
            setPicking(false);
            if (d !== milestone.due_date) report('milestone.update', { id: milestone.id, patch: { due_date: d } }, t('projects.detail.moved'));
          }}
        />
      </Popover>
      <IconButton
        icon={Trash2}
        size="sm"
        label={t('projects.detail.milestoneDelete', { title: milestone.title })}
        onClick={() => report('milestone.delete', { id: milestone.id }, t('projects.detail.milestoneDeleted', { title: milestone.title }))}
      />
    </li>
  );
}
