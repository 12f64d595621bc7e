/** The overview's portfolio: the figures and the table of active projects
 *  with a four-month timeline.
 *
 *  The table is built to stay within a frame with a few hundred projects:
 *  rows are CSS grid rows of fixed columns (no table layout, which measures
 *  every cell of every row to size the columns), each row is skipped by
 *  style and layout while off screen (`content-visibility` in projects.css),
 *  and the timeline's month lines and today line are backgrounds placed by
 *  custom properties set once on the table, so a row's timeline cell holds
 *  only its target marker. The name is the row's one button (keyboard and screen readers);
 *  a click anywhere in the name cell opens the board as well. */
import { memo, useMemo, type CSSProperties } from 'react';
import type { Milestone, ReadyState } from '../../core';
import { formatMonthShort, formatPercent } from '../../texts/format';
import { useTasksEnv } from '../../tasks/env';
import { StatusChip, useDayMonth, type ProjectsData } from './common';
import { nextMilestones } from './logic/portfolio';
import { monthShares, timeline, timelinePosition, type ProjectInfo, type Timeline } from './logic/projects';

const percent = (x: number) => `${x * 100}%`;

export function Portfolio({ state, data, today, onOpen }: { state: ReadyState; data: ProjectsData; today: string; onOpen: (id: string) => void }) {
  const { t, lang } = useTasksEnv();
  const tl = useMemo(() => timeline(today), [today]);
  const shares = useMemo(() => monthShares(tl), [tl]);
  const next = useMemo(() => nextMilestones(state.milestones), [state.milestones]);
  const active = data.active;
  let open = 0;
  let overdue = 0;
  let attention = 0;
  for (const i of active) {
    open += i.figures.open;
    overdue += i.figures.overdue;
    if (i.status.status !== 'on_track') attention++;
  }
  const todayAt = timelinePosition(tl, today);
  // Where the month lines and the today line sit in every row's track.
  const trackVars = useMemo(() => {
    const vars: Record<string, string> = {};
    let at = 0;
    shares.forEach((s, i) => {
      if (i > 0) vars[`--tk-timeline-month-${i}`] = percent(at);
      at += s;
    });
    if (todayAt !== null) vars['--tk-timeline-today'] = percent(todayAt);
    return vars as CSSProperties;
  }, [shares, todayAt]);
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
        // The rows are grids, not table boxes; the explicit roles keep the
        // table semantics that some engines drop when a table's display changes.
        <table className="tk-portfolio" role="table" style={trackVars}>
          <thead role="rowgroup">
            <tr role="row">
              <th scope="col" role="columnheader">{t('projects.overview.col.project')}</th>
              <th scope="col" role="columnheader">{t('projects.overview.col.status')}</th>
              <th scope="col" role="columnheader">{t('projects.overview.col.progress')}</th>
              <th scope="col" role="columnheader">{t('projects.overview.col.open')}</th>
              <th scope="col" role="columnheader" className="tk-timeline-head">
                <div className="tk-timeline-months">
                  {tl.months.map((m, i) => (
                    <span key={m} style={{ width: percent(shares[i] ?? 0) }}>
                      {formatMonthShort(m, lang)}
                    </span>
                  ))}
                </div>
              </th>
            </tr>
          </thead>
          <tbody role="rowgroup">
            {active.map((info) => (
              <PortfolioRow key={info.project.id} info={info} next={next.get(info.project.id)} tl={tl} today={today} onOpen={onOpen} />
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

interface RowProps {
  readonly info: ProjectInfo;
  readonly next: Milestone | undefined;
  readonly tl: Timeline;
  readonly today: string;
  readonly onOpen: (id: string) => void;
}

/** One project's row; memoised so a change to one project re-renders one row. */
const PortfolioRow = memo(function PortfolioRow({ info, next, tl, today, onOpen }: RowProps) {
  const { t, lang } = useTasksEnv();
  const dayMonth = useDayMonth(today);
  const { project, figures: f } = info;
  const target = project.target_date;
  const sub = next
    ? `${next.title} · ${next.due_date ? dayMonth(next.due_date) : t('projects.overview.noTarget')}`
    : target
      ? t('projects.list.target', { date: dayMonth(target) })
      : t('projects.overview.noTarget');
  const targetAt = target ? timelinePosition(tl, target) : null;
  const marker = targetAt !== null && target ? t('projects.overview.targetMarker', { date: dayMonth(target) }) : null;
  return (
    <tr role="row" style={{ '--tk-project-color': project.color } as CSSProperties}>
      {/* The button's click (mouse, Enter, Space) bubbles to the cell's
          handler, which also takes clicks on the hint and the padding. */}
      <th scope="row" role="rowheader" className="tk-portfolio-project" onClick={() => onOpen(project.id)}>
        <button type="button" className="tk-portfolio-open" aria-label={t('projects.overview.openBoard', { name: project.name })}>
          {project.name}
        </button>
        <span className="tk-hint">{sub}</span>
      </th>
      <td role="cell">
        <StatusChip info={info} />
      </td>
      <td role="cell">{formatPercent(f.progress, lang)}</td>
      <td role="cell">{f.open}</td>
      <td role="cell" className="tk-timeline">
        {marker !== null && <span className="tk-timeline-target" role="img" aria-label={marker} title={marker} style={{ '--tk-timeline-at': targetAt } as CSSProperties} />}
      </td>
    </tr>
  );
});
