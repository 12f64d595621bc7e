/** The project board: project pills, then the columns "Offen", "In Arbeit"
 *  and "Erledigt". Cards move with buttons to the neighbouring columns or by
 *  dragging onto a column; the move's dispatch comes from `boardMove`. */
import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import { useState } from 'react';
import { keyBetween, maxKey, type ReadyState, type Task, type TaskStatus } from '../../core';
import { Button } from '../../kit/Button';
import { IconButton } from '../../kit/IconButton';
import { Pill } from '../../kit/Pill';
import { formatShortDate } from '../../texts/format';
import { useTasksEnv } from '../../tasks/env';
import { compareDoneOrder, compareListOrder } from '../../tasks/logic/membership';
import { NameForm } from './NameForm';
import { useReport, type ProjectsData } from './common';
import { boardMove } from './logic/projects';

const COLUMNS: readonly TaskStatus[] = ['todo', 'doing', 'done'];

export interface BoardProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly today: string;
  readonly projectId: string | null;
  readonly onChoose: (id: string) => void;
}

export function Board({ data, today, projectId, onChoose }: BoardProps) {
  const { t, lang, playPop, panelVisible } = useTasksEnv();
  const report = useReport();
  const [dragging, setDragging] = useState<Task | null>(null);
  const [over, setOver] = useState<TaskStatus | null>(null);
  const [adding, setAdding] = useState(false);
  const chosen = data.active.find((i) => i.project.id === projectId) ?? data.active[0];
  if (!chosen) return <p className="tk-empty">{t('projects.overview.noProjects')}</p>;
  const { project, tasks } = chosen;
  const columnName = (c: TaskStatus) => t(`projects.overview.column.${c}`);
  const byColumn = (c: TaskStatus) => tasks.filter((x) => x.status === c).sort(c === 'done' ? compareDoneOrder : compareListOrder);

  const move = (task: Task, to: TaskStatus) => {
    const plan = boardMove(task, to);
    if (!plan) return;
    const m = report(plan.action, plan.input, t('projects.overview.moved', { title: task.title, column: columnName(to) }));
    if (m && to === 'done' && panelVisible()) playPop();
  };

  return (
    <div className="tk-board-wrap">
      <div className="tk-projects-pills" role="group" aria-label={t('projects.overview.board')}>
        {data.active.map((i) => (
          <Pill key={i.project.id} color={i.project.color} active={i.project.id === project.id} onClick={() => onChoose(i.project.id)}>
            {i.project.name}
          </Pill>
        ))}
      </div>
      <div className="tk-board">
        {COLUMNS.map((c, ci) => {
          const cards = byColumn(c);
          const left = COLUMNS[ci - 1];
          const right = COLUMNS[ci + 1];
          return (
            <section
              key={c}
              className="tk-board-column"
              aria-label={columnName(c)}
              data-drop-target={over === c || undefined}
              onDragOver={(e) => {
                if (!dragging) return;
                e.preventDefault();
                if (over !== c) setOver(c);
              }}
              onDragLeave={() => setOver((o) => (o === c ? null : o))}
              onDrop={(e) => {
                e.preventDefault();
                if (dragging) move(dragging, c);
                setDragging(null);
                setOver(null);
              }}
            >
              <h3 className="tk-projects-group-head">
                <span>{columnName(c)}</span>
                <span className="tk-tab-count">{cards.length}</span>
              </h3>
              {cards.length === 0 && c !== 'todo' && <p className="tk-hint">{t('projects.overview.noCards')}</p>}
              <ul className="tk-board-cards">
                {cards.map((task) => (
                  <li
                    key={task.id}
                    className="tk-board-card"
                    data-task-id={task.id}
                    draggable
                    onDragStart={(e) => {
                      e.dataTransfer?.setData('text/plain', task.id);
                      setDragging(task);
                    }}
                    onDragEnd={() => {
                      setDragging(null);
                      setOver(null);
                    }}
                  >
                    <span className="tk-board-card-title">{task.title}</span>
                    <CardLine task={task} today={today} lang={lang} />
                    <span className="tk-board-card-moves">
                      {left && (
                        <IconButton
                          size="sm"
                          icon={ChevronLeft}
                          label={t('projects.overview.moveTo', { title: task.title, column: columnName(left) })}
                          onClick={() => move(task, left)}
                        />
                      )}
                      {right && (
                        <IconButton
                          size="sm"
                          icon={ChevronRight}
                          label={t('projects.overview.moveTo', { title: task.title, column: columnName(right) })}
                          onClick={() => move(task, right)}
                        />
                      )}
                    </span>
                  </li>
                ))}
              </ul>
              {c === 'todo' &&
                (adding ? (
                  <NameForm
                    label={t('projects.overview.addCardLabel', { name: project.name })}
                    placeholder={t('projects.overview.addCardPlaceholder')}
                    maxLength={500}
                    keepOpen
                    onSubmit={(title) =>
                      report(
                        'task.create',
                        { title, project_id: project.id, due_date: null, sort_key: keyBetween(maxKey(tasks.map((x) => x.sort_key)), null) },
                        t('projects.detail.taskCreated', { title }),
                      ) !== null
                    }
                    onCancel={() => setAdding(false)}
                  />
                ) : (
                  <Button variant="ghost" size="sm" icon={<Plus size={14} />} onClick={() => setAdding(true)}>
                    {t('projects.overview.addCard')}
                  </Button>
                ))}
            </section>
          );
        })}
      </div>
    </div>
  );
}

function CardLine({ task, today, lang }: { task: Task; today: string; lang: 'de' | 'en' }) {
  const { t } = useTasksEnv();
  let text: string | null = null;
  if (task.status === 'done') text = t('projects.overview.column.done');
  else if (task.due_date === today) text = t('date.today');
  else if (task.due_date) text = formatShortDate(task.due_date, lang) + (task.due_date < today ? ` · ${t('projects.overview.overdue')}` : '');
  return text ? <span className="tk-hint" data-overdue={task.status !== 'done' && task.due_date !== null && task.due_date < today ? true : undefined}>{text}</span> : null;
}
