/** "Heute zuerst": the open items of the today list with quick completion
 *  (a completed task keeps its place for 700 ms), the all-done teaser after
 *  the last one, the done section, and the one-line add form. */
import { Plus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { isOverdue, type ReadyState, type Task } from '../../core';
import { Button } from '../../kit';
import { tryDispatch, useTasksEnv } from '../../tasks/env';
import { AllDonePanel } from '../../tasks/list/AllDonePanel';
import { CheckOffBox } from '../../tasks/list/CheckOffBox';
import { DoneSection } from '../../tasks/list/DoneSection';
import { useHolds } from '../../tasks/list/useHolds';
import { sortKeyAfterAll } from '../../tasks/logic/createInput';
import { applyHolds } from '../../tasks/logic/membership';
import type { TodaySummary } from './logic/greeting';

export const ADD_MAX = 500;

function HomeTaskRow({ task, state, today, held, sound, onToggle }: {
  task: Task; state: ReadyState; today: string; held: boolean; sound: boolean; onToggle: (task: Task, complete: boolean) => void;
}) {
  const { t } = useTasksEnv();
  const done = task.status === 'done';
  const project = task.project_id ? state.projects.find((p) => p.id === task.project_id) : undefined;
  const overdue = isOverdue(task, today);
  return (
    <li className="tk-task-row tk-home-row" data-task-id={task.id} data-done={done || undefined} data-leaving={held || undefined}>
      <CheckOffBox checked={done} label={t('tasks.complete', { title: task.title })} sound={sound} onToggle={(c) => onToggle(task, c)} />
      <div className="tk-task-body">
        <span className="tk-home-row-title">{task.title}</span>
        <div className="tk-task-meta" data-overdue={overdue || undefined}>
          <span className="tk-task-project">
            {project && <span className="tk-dot" style={{ background: project.color }} aria-hidden />}
            {project ? project.name : t('tasks.personal')}
          </span>
          {!done && task.due_time && <span>{` · ${t('home.dueAt', { time: task.due_time })}`}</span>}
          {overdue && <span className="tk-task-overdue">{` · ${t('tasks.overdue')}`}</span>}
        </div>
      </div>
    </li>
  );
}

export function TodayFirst({ state, summary, today }: { state: ReadyState; summary: TodaySummary; today: string }) {
  const env = useTasksEnv();
  const { t, controller } = env;
  const { held, hold, release } = useHolds();
  const [allDone, setAllDone] = useState(false);
  const [adding, setAdding] = useState(false);
  const [text, setText] = useState('');
  const sound = state.profile.settings.popSound !== false;
  const holdIndexes = useMemo(() => new Map([...held].map(([id, h]) => [id, h.index])), [held]);
  const parts = useMemo(() => applyHolds(summary.parts, holdIndexes), [summary.parts, holdIndexes]);

  // A held task that is open again or gone is released at once.
  useEffect(() => {
    if (held.size === 0) return;
    const stale = [...held.keys()].filter((id) => !state.tasks.some((x) => x.id === id && x.status === 'done'));
    if (stale.length) release(stale);
  }, [held, state.tasks, release]);
  useEffect(() => {
    if (allDone && summary.open > 0) setAllDone(false);
  }, [allDone, summary.open]);

  const toggle = useCallback(
    (task: Task, complete: boolean) => {
      if (!complete) {
        release([task.id]);
        const m = tryDispatch(controller, 'task.reopen', { id: task.id });
        if (m) env.toast?.({ mutation: m, message: t('tasks.toast.reopened', { title: task.title }) });
        return;
      }
      const index = parts.main.findIndex((x) => x.id === task.id);
      const openBefore = summary.parts.main.length;
      const m = tryDispatch(controller, 'task.complete', { id: task.id });
      if (!m) return;
      hold(task.id, { index: Math.max(0, index), quadrant: null });
      if (openBefore === 1 && summary.parts.main[0]?.id === task.id) setAllDone(true);
      env.toast?.({ mutation: m, message: t('tasks.toast.completed', { title: task.title }) });
    },
    [controller, env, hold, release, t, parts.main, summary.parts.main],
  );

  const add = () => {
    const title = text.trim();
    if (!title) return;
    const m = tryDispatch(controller, 'task.create', { title, due_date: today, sort_key: sortKeyAfterAll(state.tasks) });
    if (!m) return;
    setAdding(false);
    setText('');
    env.toast?.({ mutation: m, message: t('home.added', { title }) });
  };

  const doneRows = parts.done;

  return (
    <section className="tk-home-section tk-home-today" aria-labelledby="tk-home-today">
      <header className="tk-home-section-head">
        <h2 id="tk-home-today">{t('home.today')}</h2>
        <span>{t('home.doneOf', { done: summary.done, total: summary.total })}</span>
        {!adding && (
          <Button variant="ghost" size="sm" icon={<Plus size={16} />} onClick={() => setAdding(true)}>
            {t('home.addTask')}
          </Button>
        )}
      </header>
      {adding && (
        <form
          className="tk-home-add"
          onSubmit={(e) => {
            e.preventDefault();
            add();
          }}
        >
          <input
            className="tk-input"
            aria-label={t('capture.label')}
            placeholder={t('capture.placeholder')}
            maxLength={ADD_MAX}
            value={text}
            autoFocus
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Escape') return;
              e.preventDefault();
              e.stopPropagation();
              setAdding(false);
              setText('');
            }}
          />
          <Button type="submit" size="sm" disabled={text.trim() === ''}>
            {t('tasks.composer.create')}
          </Button>
        </form>
      )}
      {parts.main.length > 0 ? (
        <ul className="tk-task-list">
          {parts.main.map((task) => (
            <HomeTaskRow key={task.id} task={task} state={state} today={today} held={held.has(task.id)} sound={sound} onToggle={toggle} />
          ))}
        </ul>
      ) : allDone ? (
        <AllDonePanel tasks={state.tasks} userId={state.profile.id} timeZone={state.profile.timezone} />
      ) : null}
      {doneRows.length > 0 && (
        <DoneSection count={doneRows.length}>
          <ul className="tk-task-list">
            {doneRows.map((task) => (
              <HomeTaskRow key={task.id} task={task} state={state} today={today} held={false} sound={sound} onToggle={toggle} />
            ))}
          </ul>
        </DoneSection>
      )}
    </section>
  );
}
