/** The focus-mode project overview: header with the tabs, the portfolio
 *  (figures and a table with a four-month timeline) and the board. */
import { Minimize2, Plus } from 'lucide-react';
import { useState } from 'react';
import type { ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { Tabs } from '../../kit/Tabs';
import { formatMonthShort, formatPercent } from '../../texts/format';
import { useTasksEnv } from '../../tasks/env';
import { Board } from './Board';
import { StatusChip, useDayMonth, type ProjectsData } from './common';
import { monthShares, orderMilestones, timeline, timelinePosition } from './logic/projects';

export interface OverviewProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly today: string;
  readonly onCreate: () => void;
}

type Tab = 'portfolio' | 'board';

export function Overview({ state, data, today, onCreate }: OverviewProps) {
  const { t, setFocusMode } = useTasksEnv();
  const [tab, setTab] = useState<Tab>('portfolio');
  const [boardProject, setBoardProject] = useState<string | null>(null);
  return (
    <div className="tk-projects tk-projects-overview">
      <header className="tk-projects-header">
        <h2 className="tk-projects-title">{t('projects.overview.title')}</h2>
        <Tabs
          label={t('projects.overview.title')}
          value={tab}
          items={[
            { id: 'portfolio', label: t('projects.overview.portfolio') },
            { id: 'board', label: t('projects.overview.board') },
          ]}
          onChange={(v) => setTab(v as Tab)}
        />
        <div className="tk-projects-actions">
          <Button variant="ghost" size="sm" icon={<Minimize2 size={14} />} aria-label={t('projects.overview.narrowLabel')} onClick={() => setFocusMode(false)}>
            {t('projects.overview.narrow')}
          </Button>
          <Button size="sm" icon={<Plus size={14} />} aria-label={t('projects.list.projectLabel')} onClick={onCreate}>
            {t('projects.list.project')}
          </Button>
        </div>
      </header>
      {tab === 'portfolio' ? (
        <Portfolio
          state={state}
          data={data}
          today={today}
          onOpen={(id) => {
            setBoardProject(id);
            setTab('board');
          }}
        />
      ) : (
        <Board state={state} data={data} today={today} projectId={boardProject} onChoose={setBoardProject} />
      )}
    </div>
  );
}

function Portfolio({ state, data, today, onOpen }: { state: ReadyState; data: ProjectsData; today: string; onOpen: (id: string) => void }) {
  const { t, lang } = useTasksEnv();
  const dayMonth = useDayMonth(today);
  const tl = timeline(today);
  const shares = monthShares(tl);
  const width = (i: number) => ({ width: `${(shares[i] ?? 0) * 100}%` });
  const active = data.active;
  let open = 0;
  let overdue = 0;
  for (const i of active) {
    open += i.figures.open;
    overdue += i.figures.overdue;
  }
  const attention = active.filter((i) => i.status.status !== 'on_track').length;
  const todayAt = timelinePosition(tl, today);
  const figures: [string, number, 'danger' | 'warning' | undefined][] = [
    [t('projects.overview.kpi.active'), active.length, undefined],
    [t('projects.overview.kpi.open'), open, undefined],
    [t('projects.overview.kpi.overdue'), overdue, overdue > 0 ? 'danger' : undefined],
    [t('projects.overview.kpi.attention'), attention, attention > 0 ? 'warning' : undefined],
  ];
  return (
    <>
      <dl className="tk-project-figures tk-portfolio-figures">
        {figures.map(([label, value, tone]) => (
          <div key={label} data-tone={tone}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {active.length === 0 ? (
        <p className="tk-empty">{t('projects.overview.empty')}</p>
      ) : (
        <table className="tk-portfolio">
          <thead>
            <tr>
              <th scope="col">{t('projects.overview.col.project')}</th>
              <th scope="col">{t('projects.overview.col.status')}</th>
              <th scope="col">{t('projects.overview.col.progress')}</th>
              <th scope="col">{t('projects.overview.col.open')}</th>
              <th scope="col" className="tk-timeline-head">
                <div className="tk-timeline-track">
                  {tl.months.map((m, i) => (
                    <span key={m} style={width(i)}>
                      {formatMonthShort(m, lang)}
                    </span>
                  ))}
                </div>
              </th>
            </tr>
          </thead>
          <tbody>
            {active.map((info) => {
              const { project, figures: f } = info;
              const next = orderMilestones(state.milestones, project.id).find((m) => m.done_at === null);
              const sub = next
                ? `${next.title} · ${next.due_date ? dayMonth(next.due_date) : t('projects.overview.noTarget')}`
                : project.target_date
                  ? t('projects.list.target', { date: dayMonth(project.target_date) })
                  : t('projects.overview.noTarget');
              const targetAt = project.target_date ? timelinePosition(tl, project.target_date) : null;
              return (
                <tr key={project.id}>
                  <th scope="row">
                    <div className="tk-portfolio-project">
                      <button type="button" className="tk-cover-button" aria-label={t('projects.overview.openBoard', { name: project.name })} onClick={() => onOpen(project.id)} />
                      <span className="tk-dot" style={{ background: project.color }} aria-hidden />
                      <span className="tk-project-name">{project.name}</span>
                      <span className="tk-hint">{sub}</span>
                    </div>
                  </th>
                  <td>
                    <StatusChip info={info} />
                  </td>
                  <td>{formatPercent(f.progress, lang)}</td>
                  <td>{f.open}</td>
                  <td className="tk-timeline">
                    <div className="tk-timeline-track">
                      {tl.months.map((m, i) => (
                        <span key={m} className="tk-timeline-month" style={width(i)} aria-hidden />
                      ))}
                      {todayAt !== null && <span className="tk-timeline-today" style={{ left: `${todayAt * 100}%` }} aria-hidden />}
                      {targetAt !== null && project.target_date && (
                        <span
                          className="tk-timeline-target"
                          role="img"
                          aria-label={t('projects.overview.targetMarker', { date: dayMonth(project.target_date) })}
                          title={t('projects.overview.targetMarker', { date: dayMonth(project.target_date) })}
                          style={{ left: `${targetAt * 100}%`, background: project.color }}
                        />
                      )}
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </>
  );
}
