/** Pieces shared by the projects screens: the derived data of one state,
 *  the status chip, the project card, the back button and the toast report. */
import { ChevronLeft } from 'lucide-react';
import { useCallback, useMemo } from 'react';
import type { Mutation, ProjectStatus, ReadyState } from '../../core';
import { Chip, type Tone } from '../../kit/Chip';
import { formatDayMonth, formatPercent } from '../../texts/format';
import { tryDispatch, useTasksEnv } from '../../tasks/env';
import { orderActive, projectInfos, type ProjectInfo } from './logic/projects';

export const STATUS_TONE: Record<ProjectStatus, Tone> = { critical: 'danger', at_risk: 'warning', on_track: 'success' };

/** Everything the screens derive from one view state. */
export interface ProjectsData {
  readonly infos: ReadonlyMap<string, ProjectInfo>;
  readonly active: readonly ProjectInfo[];
  readonly collator: Intl.Collator;
}

const collators = new Map<string, Intl.Collator>();
function collatorFor(lang: string): Intl.Collator {
  let c = collators.get(lang);
  if (!c) {
    c = new Intl.Collator(lang, { sensitivity: 'base' });
    collators.set(lang, c);
  }
  return c;
}

/** The last derivation, shared by every mount: the screens are mounted
 *  afresh whenever the view is opened, and with unchanged data (the same
 *  arrays from the replica's state) the scan of all tasks is not repeated. */
let last: { projects: ReadyState['projects']; tasks: ReadyState['tasks']; today: string; lang: string; data: ProjectsData } | null = null;

export function deriveProjectsData(state: Pick<ReadyState, 'projects' | 'tasks'>, today: string, lang: string): ProjectsData {
  if (last && last.projects === state.projects && last.tasks === state.tasks && last.today === today && last.lang === lang) return last.data;
  const collator = collatorFor(lang);
  const infos = projectInfos(state.projects, state.tasks, today);
  const data = { infos, active: orderActive(infos.values(), collator), collator };
  last = { projects: state.projects, tasks: state.tasks, today, lang, data };
  return data;
}

export function useProjectsData(state: ReadyState, today: string): ProjectsData {
  const { lang } = useTasksEnv();
  return useMemo(() => deriveProjectsData(state, today, lang), [state.projects, state.tasks, today, lang]);
}

/** Formatted days by language and reference year. Formatting a date costs
 *  microseconds and a table of 200 projects asks for a few hundred, mostly
 *  the same few dozen days, again with every mount. */
const dayMonthCache = new Map<string, Map<string, string>>();

/** Day and short month, with the year when it is not `today`'s year. */
export function useDayMonth(today: string): (date: string) => string {
  const { lang } = useTasksEnv();
  const year = Number(today.slice(0, 4));
  return useCallback(
    (date: string) => {
      const key = `${lang} ${year}`;
      let days = dayMonthCache.get(key);
      if (!days) dayMonthCache.set(key, (days = new Map()));
      let text = days.get(date);
      if (text === undefined) {
        text = formatDayMonth(date, lang, year);
        days.set(date, text);
      }
      return text;
    },
    [lang, year],
  );
}

/** Dispatches and reports through the shell's toast (undo included); a
 *  refused dispatch changes nothing and shows nothing. Returns the mutation. */
export function useReport() {
  const { controller, toast } = useTasksEnv();
  return useCallback(
    (action: string, input: unknown, message: string | ((m: Mutation) => string), freshId?: string): Mutation | null => {
      const m = tryDispatch(controller, action, input);
      if (m) toast?.({ mutation: m, message: typeof message === 'string' ? message : message(m), ...(freshId ? { freshId } : {}) });
      return m;
    },
    [controller, toast],
  );
}

export function StatusChip({ info }: { info: ProjectInfo }) {
  const { t } = useTasksEnv();
  const { status, manual } = info.status;
  const text = t(`projects.status.${status}`) + (manual ? ` · ${t('projects.status.manual')}` : '');
  return (
    <Chip tone={STATUS_TONE[status]} title={manual ? t('projects.status.manualTooltip') : undefined} data-status={status}>
      {text}
    </Chip>
  );
}

export function BackButton({ onClick }: { onClick: () => void }) {
  const { t } = useTasksEnv();
  return (
    <button type="button" className="tk-link tk-projects-back" onClick={onClick}>
      <ChevronLeft size={16} aria-hidden />
      {t('projects.create.back')}
    </button>
  );
}

export function ProgressBar({ value, color }: { value: number; color: string }) {
  const { t, lang } = useTasksEnv();
  const percent = formatPercent(value, lang);
  return (
    <span
      className="tk-projects-progress"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value * 100)}
      aria-valuetext={t('projects.list.percentDone', { percent })}
      aria-label={t('projects.detail.progress')}
    >
      <span style={{ width: `${value * 100}%`, background: color }} />
    </span>
  );
}

export function ProjectCard({ info, today, onOpen, children }: { info: ProjectInfo; today: string; onOpen: (id: string) => void; children?: React.ReactNode }) {
  const { t } = useTasksEnv();
  const dayMonth = useDayMonth(today);
  const { project, figures } = info;
  // The button covers the whole card and carries the card's label; the
  // visible content lies under it, so the label need not repeat the status
  // and figures (the name a screen reader gives is the label alone).
  return (
    <li className="tk-project-card">
      <div className="tk-project-card-main">
        <button type="button" className="tk-cover-button" aria-label={t('projects.open', { name: project.name })} onClick={() => onOpen(project.id)} />
        <span className="tk-project-card-head">
          <span className="tk-dot" style={{ background: project.color }} aria-hidden />
          <span className="tk-project-name">{project.name}</span>
          <StatusChip info={info} />
        </span>
        <ProgressBar value={figures.progress} color={project.color} />
        <span className="tk-project-card-meta">
          {t('projects.list.openCount', { count: figures.open })}
          {' · '}
          {project.target_date ? t('projects.list.target', { date: dayMonth(project.target_date) }) : t('projects.noTarget')}
        </span>
      </div>
      {children}
    </li>
  );
}
