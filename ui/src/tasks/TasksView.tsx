/** The tasks view: composer, list tabs with counts, the selected list (or
 *  the Eisenhower matrix in focus mode), the done section, the all-done
 *  state, the task detail, toasts with undo and Ctrl+Z. Everything is derived
 *  from the controller's view state on each change; nothing is fetched. */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Mutation, Project, ReadyState, Task } from '../core';
import { keyBetween, maxKey } from '../core';
import { isTextTarget } from '../shell/keyboard';
import { TaskComposer } from './composer/TaskComposer';
import { TaskDetail } from './detail/TaskDetail';
import { tryDispatch, useTasksEnv, useViewState } from './env';
import { dueText } from './format';
import type { DueValue } from './logic/due';
import { matrixQuadrants, quadrantOf, quadrantPatch, type Quadrant } from './logic/matrix';
import {
  BUILTIN_LISTS,
  applyHolds,
  listParts,
  orderUserLists,
  resolveListKey,
  tabCounts,
  userListId,
  userListKey,
  type ListKey,
} from './logic/membership';
import { canStep, dropIndex, movePatch, reorderKey, type MoveTarget } from './logic/moves';
import { AllDonePanel } from './list/AllDonePanel';
import { DoneSection } from './list/DoneSection';
import { ListNameForm } from './list/ListNameForm';
import { TaskRow, type RowActions } from './list/TaskRow';
import { TaskTabs } from './list/TaskTabs';
import { ToastBar } from './list/ToastBar';
import { UserListMenu } from './list/UserListMenu';
import { useHolds } from './list/useHolds';
import { useToday } from './list/useToday';
import { useViewToast, type ToastRecord } from './list/useViewToast';
import { EisenhowerMatrix } from './matrix/EisenhowerMatrix';
import { Button } from '../kit/Button';
import { Pill } from '../kit/Pill';

export interface TasksViewProps {
  /** Built-in list id or "list:" id from the navigation request. */
  readonly list?: string;
  readonly taskId?: string;
  /** A task just created from the command bar: its toast and "Neu" mark. */
  readonly created?: { readonly mutation: Mutation; readonly title: string };
}

/** The tasks view; renders nothing until the data is ready. */
export function TasksView(props: TasksViewProps) {
  const state = useViewState();
  if (state.status !== 'ready') return null;
  return <ReadyTasksView {...props} state={state} />;
}

interface DragState {
  readonly task: Task;
  readonly overTab: ListKey | null;
  readonly overRow: { readonly index: number; readonly after: boolean } | null;
}

function ReadyTasksView({ state, list, taskId, created }: TasksViewProps & { state: ReadyState }) {
  const env = useTasksEnv();
  const { t, controller, now } = env;
  const timeZone = state.profile.timezone;
  const today = useToday(timeZone, now);
  const userId = state.profile.id;
  const ctx = useMemo(() => ({ userId, today, timeZone }), [userId, today, timeZone]);

  const [tab, setTab] = useState<ListKey>(() => resolveListKey(list, state.lists));
  const [openTask, setOpenTask] = useState<string | null>(taskId ?? null);
  const [layout, setLayout] = useState<'list' | 'matrix'>('list');
  const [allDone, setAllDone] = useState<ListKey | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [listForm, setListForm] = useState<{ mode: 'create' } | { mode: 'rename'; id: string } | null>(null);
  const { held, hold, release } = useHolds();
  const { toast, show, clear } = useViewToast();

  useEffect(() => {
    if (created) report(created.mutation, t('command.created', { title: created.title }), created.mutation.entity_ids[0]);
    // Only the request the view was opened with.
  }, []);

  const userLists = useMemo(() => orderUserLists(state.lists, env.lang), [state.lists, env.lang]);
  // An unknown or deleted user list falls back to today.
  const effectiveTab: ListKey = userListId(tab) !== null && !userLists.some((l) => userListKey(l.id) === tab) ? 'today' : tab;
  const projects = useMemo(() => new Map<string, Project>(state.projects.map((p) => [p.id, p])), [state.projects]);
  const counts = useMemo(() => tabCounts(state.tasks, userLists, ctx), [state.tasks, userLists, ctx]);
  const baseParts = useMemo(() => listParts(state.tasks, effectiveTab, ctx), [state.tasks, effectiveTab, ctx]);
  const holdIndexes = useMemo(() => new Map([...held].map(([id, h]) => [id, h.index])), [held]);
  const parts = useMemo(() => (effectiveTab === 'done' ? baseParts : applyHolds(baseParts, holdIndexes)), [baseParts, holdIndexes, effectiveTab]);
  const showMatrix = layout === 'matrix' && env.focusMode;
  const quadrants = useMemo(
    () => (showMatrix ? matrixQuadrants(state.tasks, ctx, new Map([...held].filter(([, h]) => h.quadrant).map(([id, h]) => [id, h.quadrant!]))) : null),
    [showMatrix, state.tasks, ctx, held],
  );
  const openInMain = parts.main.filter((x) => x.status !== 'done').length;

  // The all-done flag is dropped as soon as the main list has open tasks again.
  useEffect(() => {
    if (allDone !== null && openInMain > 0) setAllDone(null);
  }, [allDone, openInMain]);

  const sound = state.profile.settings.popSound !== false;
  const labelOf = useCallback(
    (key: ListKey) => {
      const id = userListId(key);
      return id === null ? t(`tasks.list.${key}`) : (userLists.find((l) => l.id === id)?.name ?? '');
    },
    [t, userLists],
  );
  const targets = useMemo(
    () => (['today', 'week', 'later', ...userLists.map((l) => userListKey(l.id))] as MoveTarget[]).map((key) => ({ key, label: labelOf(key) })),
    [userLists, labelOf],
  );

  const shellToast = env.toast;
  const report = useCallback(
    (mutation: Mutation | null, message: string, freshId?: string) => {
      if (!mutation) return;
      const record = { mutation, message, ...(freshId ? { freshId } : {}) };
      show(record);
      shellToast?.(record);
    },
    [show, shellToast],
  );

  // A held task that is open again (undo, reopen elsewhere) or gone is
  // released at once, whoever undid it.
  useEffect(() => {
    if (held.size === 0) return;
    const stillDone = new Set<string>();
    for (const x of state.tasks) if (x.status === 'done' && held.has(x.id)) stillDone.add(x.id);
    const stale = [...held.keys()].filter((id) => !stillDone.has(id));
    if (stale.length) release(stale);
  }, [held, state.tasks, release]);

  // Rows get one stable actions object whose methods read the latest values.
  const latest = useRef({ parts, state, today, effectiveTab, drag, layout });
  latest.current = { parts, state, today, effectiveTab, drag, layout };

  const completeTask = useCallback(
    (task: Task, complete: boolean, index: number, quadrant: Quadrant | null) => {
      const { parts: p, layout: l, effectiveTab: tb } = latest.current;
      if (!complete) {
        release([task.id]);
        report(tryDispatch(controller, 'task.reopen', { id: task.id }), t('tasks.toast.reopened', { title: task.title }));
        return;
      }
      const openCount = p.main.filter((x) => x.status !== 'done').length;
      const m = tryDispatch(controller, 'task.complete', { id: task.id });
      if (!m) return;
      hold(task.id, { index, quadrant });
      if (l === 'list' && openCount === 1 && p.main.some((x) => x.id === task.id) && tb !== 'done') setAllDone(tb);
      report(m, t('tasks.toast.completed', { title: task.title }));
    },
    [controller, hold, release, report, t],
  );

  const reorder = useCallback(
    (task: Task, index: number) => {
      const main = latest.current.parts.main;
      const key = reorderKey(main, task.id, index);
      if (key === null) return;
      report(tryDispatch(controller, 'task.move', { id: task.id, sort_key: key }), t('tasks.move.reordered', { title: task.title }));
    },
    [controller, report, t],
  );

  const moveTo = useCallback(
    (task: Task, target: MoveTarget, label: string) => {
      const patch = movePatch(task, target, latest.current.today);
      if (!patch) return;
      report(tryDispatch(controller, 'task.update', { id: task.id, patch }), t('tasks.move.moved', { title: task.title, list: label }));
    },
    [controller, report, t],
  );

  const actions: RowActions = useMemo(
    () => ({
      toggle: (task, complete, index) => completeTask(task, complete, index, null),
      open: (task) => setOpenTask(task.id),
      step: (task, step) => {
        const i = latest.current.parts.main.findIndex((x) => x.id === task.id);
        if (i >= 0) reorder(task, i + step);
      },
      move: moveTo,
      dueChanged: (_task: Task, mutation: Mutation, value: DueValue) =>
        report(mutation, `${t('tasks.toast.rescheduled')} · ${dueText(value, env.lang, t) || t('date.noDate')}`),
      dragStart: (task) => setDrag({ task, overTab: null, overRow: null }),
      dragOverRow: (_task, index, after) =>
        setDrag((d) => (d && (d.overRow?.index !== index || d.overRow.after !== after) ? { ...d, overRow: { index, after } } : d)),
      drop: () => {
        const d = latest.current.drag;
        setDrag(null);
        if (!d || !d.overRow) return;
        reorder(d.task, dropIndex(latest.current.parts.main, d.task.id, d.overRow.index, d.overRow.after));
      },
      dragEnd: () => setDrag(null),
    }),
    [completeTask, reorder, moveTo, report, t, env.lang],
  );

  const undoToast = useCallback(
    (record: ToastRecord) => {
      clear();
      controller.undo(record.mutation);
      release(record.mutation.entity_ids);
    },
    [clear, controller, release],
  );

  // Ctrl+Z outside text fields undoes the newest undoable action.
  const handleUndoKey = env.handleUndoKey !== false;
  useEffect(() => {
    if (!handleUndoKey) return;
    const onKey = (e: KeyboardEvent) => {
      if (!e.ctrlKey || e.shiftKey || e.altKey || e.metaKey || e.key.toLowerCase() !== 'z') return;
      if (isTextTarget(e.target) || isTextTarget(document.activeElement)) return;
      e.preventDefault();
      const done = controller.undoLast();
      if (!done) return;
      release(done.original.entity_ids);
      show({ mutation: done.undo, message: t('tasks.toast.undone') });
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [controller, release, show, t, handleUndoKey]);

  const selectTab = (key: ListKey) => {
    setTab(key);
    setAllDone(null);
  };

  const detailTask = openTask ? state.tasks.find((x) => x.id === openTask) : undefined;
  if (detailTask) {
    return (
      <div className="tk-tasks-view">
        <TaskDetail task={detailTask} state={state} today={today} onClose={() => setOpenTask(null)} onReport={report} />
        {!shellToast && <ToastBar toast={toast} onUndo={undoToast} onClose={clear} />}
      </div>
    );
  }

  const tabs = [
    ...BUILTIN_LISTS.map((key) => ({ key: key as ListKey, label: t(`tasks.list.${key}`), count: counts.get(key) ?? 0 })),
    ...userLists.map((l) => ({ key: userListKey(l.id), label: l.name, count: counts.get(userListKey(l.id)) ?? 0 })),
  ];
  const currentList = userLists.find((l) => userListKey(l.id) === effectiveTab) ?? null;
  const listIndex = currentList ? userLists.indexOf(currentList) : -1;
  const neighbourKey = (a: number, b: number): string | null => {
    if (listIndex < 0 || a < -1 || b > userLists.length) return null;
    const lo = a >= 0 ? (userLists[a]?.sort_key ?? null) : null;
    const hi = b < userLists.length ? (userLists[b]?.sort_key ?? null) : null;
    if (lo !== null && hi !== null && !(lo < hi)) return null;
    try {
      return keyBetween(lo, hi);
    } catch {
      return null;
    }
  };
  const leftKey = listIndex > 0 ? neighbourKey(listIndex - 2, listIndex - 1) : null;
  const rightKey = listIndex >= 0 && listIndex < userLists.length - 1 ? neighbourKey(listIndex + 1, listIndex + 2) : null;

  const heldIds = new Set(held.keys());
  const showAllDone = parts.main.length === 0 && allDone === effectiveTab;

  const renderRows = (tasks: readonly Task[], inMain: boolean) => (
    <ul className="tk-task-list">
      {tasks.map((task, index) => {
        const isHeld = heldIds.has(task.id);
        const movable = inMain && task.status !== 'done' && !isHeld && effectiveTab !== 'done';
        const mark = drag?.overRow?.index === index && inMain ? (drag.overRow.after ? 'after' : 'before') : null;
        return (
          <TaskRow
            key={task.id}
            task={task}
            index={index}
            project={task.project_id ? projects.get(task.project_id) : undefined}
            today={today}
            timeZone={timeZone}
            held={isHeld}
            isNew={toast?.freshId === task.id}
            movable={movable}
            canUp={movable && canStep(tasks, index, -1)}
            canDown={movable && canStep(tasks, index, 1)}
            targets={targets}
            sound={sound}
            dropMark={mark}
            actions={actions}
          />
        );
      })}
    </ul>
  );

  return (
    <div className="tk-tasks-view">
      <TaskComposer state={state} tab={effectiveTab} today={today} onCreated={(c) => report(c.mutation, c.message, c.taskId)} />
      <div className="tk-tasks-toolbar">
        {env.focusMode ? (
          <div role="group" aria-label={t('tasks.view.label')}>
            <Pill active={!showMatrix} onClick={() => setLayout('list')}>
              {t('tasks.view.list')}
            </Pill>
            <Pill active={showMatrix} onClick={() => setLayout('matrix')}>
              {t('tasks.view.matrix')}
            </Pill>
          </div>
        ) : (
          <Button
            variant="ghost"
            size="sm"
            title={t('tasks.view.matrixFocusTitle')}
            onClick={() => {
              setLayout('matrix');
              env.setFocusMode(true);
            }}
          >
            {t('tasks.view.matrixFocus')}
          </Button>
        )}
      </div>
      {showMatrix && quadrants ? (
        <EisenhowerMatrix
          quadrants={quadrants}
          held={heldIds}
          projects={projects}
          today={today}
          sound={sound}
          onToggle={(task, c) => completeTask(task, c, 0, quadrantOf(task, today))}
          onOpen={(task) => setOpenTask(task.id)}
          onMove={(task, q) => {
            const patch = quadrantPatch(task, q, today);
            if (!patch) return;
            report(
              tryDispatch(controller, 'task.update', { id: task.id, patch }),
              t('tasks.matrix.moved', { title: task.title, quadrant: t(`tasks.matrix.quadrant.${q}.title`) }),
            );
          }}
        />
      ) : (
        <>
          <TaskTabs
            tabs={tabs}
            selected={effectiveTab}
            onSelect={selectTab}
            onAddList={() => setListForm({ mode: 'create' })}
            canDrop={(key) => !!drag && key !== 'auto' && key !== 'done' && movePatch(drag.task, key as MoveTarget, today) !== null}
            onDrop={(key) => {
              const d = drag;
              setDrag(null);
              if (d) moveTo(d.task, key as MoveTarget, labelOf(key));
            }}
            hovered={drag?.overTab ?? null}
            onHover={(key) => setDrag((d) => (d ? { ...d, overTab: key } : d))}
          />
          {listForm?.mode === 'create' && (
            <ListNameForm
              onCancel={() => setListForm(null)}
              onSave={(name) => {
                const m = tryDispatch(controller, 'list.create', { name, sort_key: keyBetween(maxKey(userLists.map((l) => l.sort_key)), null) });
                if (!m) return;
                setListForm(null);
                selectTab(userListKey(m.entity_ids[0]!));
                report(m, t('tasks.customList.toast.created', { name }));
              }}
            />
          )}
          <section className="tk-list-section" aria-label={labelOf(effectiveTab)}>
            <header className="tk-list-header">
              {listForm?.mode === 'rename' && currentList ? (
                <ListNameForm
                  initial={currentList.name}
                  onCancel={() => setListForm(null)}
                  onSave={(name) => {
                    setListForm(null);
                    if (name === currentList.name) return;
                    report(tryDispatch(controller, 'list.rename', { id: currentList.id, name }), t('tasks.customList.toast.renamed', { name }));
                  }}
                />
              ) : (
                <h2>{labelOf(effectiveTab)}</h2>
              )}
              <span>{t(effectiveTab === 'done' ? 'tasks.doneCount' : 'tasks.openCount', { count: counts.get(effectiveTab) ?? 0 })}</span>
              {currentList && (
                <UserListMenu
                  list={currentList}
                  leftKey={leftKey}
                  rightKey={rightKey}
                  onRename={() => setListForm({ mode: 'rename', id: currentList.id })}
                  onMove={(key) => report(tryDispatch(controller, 'list.move', { id: currentList.id, sort_key: key }), t('tasks.customList.toast.moved', { name: currentList.name }))}
                  onDelete={() => {
                    const m = tryDispatch(controller, 'list.delete', { id: currentList.id });
                    if (!m) return;
                    selectTab('today');
                    report(m, t('tasks.customList.toast.deleted', { name: currentList.name }));
                  }}
                />
              )}
            </header>
            {parts.main.length > 0 ? (
              renderRows(parts.main, true)
            ) : showAllDone ? (
              <AllDonePanel tasks={state.tasks} userId={userId} timeZone={timeZone} />
            ) : (
              <p className="tk-empty">{currentList ? t('tasks.customList.empty') : t(`tasks.empty.${effectiveTab}`)}</p>
            )}
            {parts.done.length > 0 && <DoneSection count={parts.done.length}>{renderRows(parts.done, false)}</DoneSection>}
          </section>
        </>
      )}
      {!shellToast && <ToastBar toast={toast} onUndo={undoToast} onClose={clear} />}
    </div>
  );
}
