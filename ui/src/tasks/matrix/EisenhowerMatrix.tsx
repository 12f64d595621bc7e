/** The Eisenhower matrix (layout "matrix", focus mode only): four quadrants
 *  of the own open top-level tasks, each with its count and description;
 *  tasks move between quadrants by menu or drag and drop. */
import { useState } from 'react';
import type { Project, Task } from '../../core';
import { useTasksEnv } from '../env';
import { dueText } from '../format';
import { taskDue } from '../logic/due';
import { QUADRANTS, quadrantPatch, type Quadrant } from '../logic/matrix';
import { CheckOffBox } from '../list/CheckOffBox';
import { QuadrantMenu } from './QuadrantMenu';

export interface EisenhowerMatrixProps {
  readonly quadrants: Record<Quadrant, readonly Task[]>;
  readonly held: ReadonlySet<string>;
  readonly projects: ReadonlyMap<string, Project>;
  readonly today: string;
  readonly sound: boolean;
  readonly onToggle: (task: Task, complete: boolean, quadrant: Quadrant) => void;
  readonly onOpen: (task: Task) => void;
  readonly onMove: (task: Task, target: Quadrant) => void;
}

export function EisenhowerMatrix({ quadrants, held, projects, today, sound, onToggle, onOpen, onMove }: EisenhowerMatrixProps) {
  const { t, lang } = useTasksEnv();
  const [dragged, setDragged] = useState<Task | null>(null);
  const title = (q: Quadrant) => t(`tasks.matrix.quadrant.${q}.title`);
  return (
    <div className="tk-matrix">
      <p className="tk-matrix-hint">{t('tasks.matrix.hint')}</p>
      <div className="tk-matrix-grid">
        {QUADRANTS.map((q) => {
          const tasks = quadrants[q];
          const open = tasks.filter((x) => !held.has(x.id)).length;
          return (
            <section
              key={q}
              className="tk-matrix-quadrant"
              data-quadrant={q}
              aria-label={title(q)}
              onDragOver={(e) => {
                if (dragged && quadrantPatch(dragged, q, today)) e.preventDefault();
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (dragged && quadrantPatch(dragged, q, today)) onMove(dragged, q);
                setDragged(null);
              }}
            >
              <header>
                <h3>{title(q)}</h3>
                <span className="tk-tab-count">{t('tasks.openCount', { count: open })}</span>
                <p>{t(`tasks.matrix.quadrant.${q}.description`)}</p>
              </header>
              {tasks.length === 0 ? (
                <p className="tk-empty">{t('tasks.matrix.empty')}</p>
              ) : (
                <ul>
                  {tasks.map((task) => {
                    const isHeld = held.has(task.id);
                    const project = task.project_id ? projects.get(task.project_id) : undefined;
                    return (
                      <li
                        key={task.id}
                        className="tk-task-row"
                        data-leaving={isHeld || undefined}
                        draggable={!isHeld}
                        onDragStart={() => setDragged(task)}
                        onDragEnd={() => setDragged(null)}
                      >
                        <CheckOffBox checked={task.status === 'done'} label={t('tasks.complete', { title: task.title })} sound={sound} onToggle={(c) => onToggle(task, c, q)} />
                        <button type="button" className="tk-task-title" onClick={() => onOpen(task)}>
                          {task.title}
                        </button>
                        <span className="tk-task-meta">
                          {[project?.name ?? t('tasks.personal'), dueText(taskDue(task), lang, t), t(`tasks.priority.${task.priority}`)].filter(Boolean).join(' · ')}
                        </span>
                        {!isHeld && <QuadrantMenu task={task} today={today} onMove={onMove} />}
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
          );
        })}
      </div>
    </div>
  );
}
