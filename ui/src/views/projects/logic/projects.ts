/** Pure rules of the projects view: figures, automatic status, orders, the
 *  area grouping, target-date choices, templates, the overview's timeline and
 *  the board's moves. Dates are "YYYY-MM-DD" calendar days; `today` is the
 *  day in the profile's time zone. No React, no clock of its own. */
import type { Client, Milestone, Project, ProjectStatus, Task, TaskStatus } from '../../../core';

export const STATUS_ORDER: readonly ProjectStatus[] = ['critical', 'at_risk', 'on_track'];
export const PALETTE: readonly string[] = ['#8FA8FF', '#5CCB8A', '#F0B44C', '#F07167', '#C49BF2', '#7FB4F5'];

const CRITICAL_DAYS = 2;
const RISK_WINDOW_DAYS = 7;
const RISK_PROGRESS = 0.7;

const DAY_MS = 86_400_000;
const dayNumber = (date: string): number => Date.UTC(+date.slice(0, 4), +date.slice(5, 7) - 1, +date.slice(8, 10)) / DAY_MS;
/** Calendar days from `from` to `to` (negative when `to` is earlier). */
export const daysBetween = (from: string, to: string): number => dayNumber(to) - dayNumber(from);
const iso = (y: number, m0: number, d: number): string => new Date(Date.UTC(y, m0, d)).toISOString().slice(0, 10);

export interface ProjectFigures {
  readonly total: number;
  readonly done: number;
  readonly open: number;
  readonly doing: number;
  readonly overdue: number;
  /** 0…1; 0 without tasks. */
  readonly progress: number;
  /** The greatest number of days an open task is overdue (0 when none). */
  readonly maxOverdueDays: number;
}

/** Tasks of `projectId` that count: top level and not deleted. */
export function projectTasks(tasks: readonly Task[], projectId: string): Task[] {
  return tasks.filter((t) => t.project_id === projectId && t.parent_task_id === null && !t.deleted_at);
}

export function projectFigures(tasks: readonly Task[], today: string): ProjectFigures {
  let done = 0;
  let doing = 0;
  let overdue = 0;
  let maxOverdueDays = 0;
  for (const t of tasks) {
    if (t.status === 'done') {
      done++;
      continue;
    }
    if (t.status === 'doing') doing++;
    if (t.due_date !== null && t.due_date < today) {
      overdue++;
      maxOverdueDays = Math.max(maxOverdueDays, daysBetween(t.due_date, today));
    }
  }
  const total = tasks.length;
  return { total, done, open: total - done, doing, overdue, progress: total === 0 ? 0 : done / total, maxOverdueDays };
}

/** The status computed from the figures and the target date. */
export function automaticStatus(project: Pick<Project, 'target_date'>, f: ProjectFigures, today: string): ProjectStatus {
  const target = project.target_date;
  if (f.maxOverdueDays > CRITICAL_DAYS || (target !== null && target < today && f.open > 0)) return 'critical';
  if (f.overdue > 0) return 'at_risk';
  if (target !== null && target >= today && daysBetween(today, target) <= RISK_WINDOW_DAYS && f.progress < RISK_PROGRESS) return 'at_risk';
  return 'on_track';
}

export interface ProjectStatusInfo {
  readonly status: ProjectStatus;
  readonly automatic: ProjectStatus;
  readonly manual: boolean;
}

/** The shown status: a set override replaces the automatic one and is marked manual. */
export function projectStatus(project: Pick<Project, 'target_date' | 'status_override'>, f: ProjectFigures, today: string): ProjectStatusInfo {
  const automatic = automaticStatus(project, f, today);
  return project.status_override ? { status: project.status_override, automatic, manual: true } : { status: automatic, automatic, manual: false };
}

/** A project with what the screens show of it, computed once per state. */
export interface ProjectInfo {
  readonly project: Project;
  readonly tasks: readonly Task[];
  readonly figures: ProjectFigures;
  readonly status: ProjectStatusInfo;
}

export function projectInfos(projects: readonly Project[], tasks: readonly Task[], today: string): Map<string, ProjectInfo> {
  const byProject = new Map<string, Task[]>(projects.map((p) => [p.id, []]));
  for (const t of tasks) {
    if (t.project_id === null || t.parent_task_id !== null || t.deleted_at) continue;
    byProject.get(t.project_id)?.push(t);
  }
  const out = new Map<string, ProjectInfo>();
  for (const p of projects) {
    const own = byProject.get(p.id) ?? [];
    const figures = projectFigures(own, today);
    out.set(p.id, { project: p, tasks: own, figures, status: projectStatus(p, figures, today) });
  }
  return out;
}

const cmp = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** Project order: status (critical first), target date (none last), name (locale), id. */
export function compareProjects(a: ProjectInfo, b: ProjectInfo, collator: Intl.Collator): number {
  const s = STATUS_ORDER.indexOf(a.status.status) - STATUS_ORDER.indexOf(b.status.status);
  if (s !== 0) return s;
  const ta = a.project.target_date;
  const tb = b.project.target_date;
  if (ta !== tb) {
    if (ta === null) return 1;
    if (tb === null) return -1;
    return cmp(ta, tb);
  }
  return collator.compare(a.project.name, b.project.name) || cmp(a.project.id, b.project.id);
}

export const isActiveProject = (p: Project): boolean => !p.archived_at && !p.deleted_at;

/** Active projects in project order. */
export function orderActive(infos: Iterable<ProjectInfo>, collator: Intl.Collator): ProjectInfo[] {
  return [...infos].filter((i) => isActiveProject(i.project)).sort((a, b) => compareProjects(a, b, collator));
}

/** Archived projects (not deleted), newest archive time first. */
export function orderArchived(projects: readonly Project[]): Project[] {
  return projects.filter((p) => p.archived_at && !p.deleted_at).sort((a, b) => cmp(b.archived_at ?? '', a.archived_at ?? '') || cmp(a.id, b.id));
}

/** Area order: sort key, name (locale), id; deleted areas dropped. */
export function orderAreas(areas: readonly Client[], collator: Intl.Collator): Client[] {
  return areas.filter((a) => !a.deleted_at).sort((a, b) => cmp(a.sort_key, b.sort_key) || collator.compare(a.name, b.name) || cmp(a.id, b.id));
}

export interface AreaGroup {
  readonly area: Client;
  readonly projects: readonly ProjectInfo[];
}

export interface GroupedProjects {
  readonly groups: readonly AreaGroup[];
  /** Projects without a shown area: none set, or one that is deleted or not shown. */
  readonly unassigned: readonly ProjectInfo[];
}

/** The list's grouping. An area is shown when it is not archived or still
 *  holds an active project. A project whose area is gone (deleted, or not in
 *  the data at all) lands under "without area" rather than vanishing. */
export function groupByArea(active: readonly ProjectInfo[], areas: readonly Client[], collator: Intl.Collator): GroupedProjects {
  const byArea = new Map<string, ProjectInfo[]>();
  for (const info of active) {
    const id = info.project.client_id;
    if (id === null) continue;
    const list = byArea.get(id);
    if (list) list.push(info);
    else byArea.set(id, [info]);
  }
  const groups = orderAreas(areas, collator)
    .filter((a) => !a.archived_at || (byArea.get(a.id)?.length ?? 0) > 0)
    .map((area) => ({ area, projects: byArea.get(area.id) ?? [] }));
  const shown = new Set(groups.map((g) => g.area.id));
  const unassigned = active.filter((i) => i.project.client_id === null || !shown.has(i.project.client_id));
  return { groups, unassigned };
}

/** Colour of a new area: palette position (existing areas mod 6). Deleted
 *  areas do not count: the user no longer sees them, and counting them would
 *  skip colours for no visible reason. Archived areas still exist and count. */
export function nextAreaColor(areas: readonly Pick<Client, 'deleted_at'>[]): string {
  const n = areas.filter((a) => !a.deleted_at).length;
  return PALETTE[n % PALETTE.length]!;
}

/** Last days of three consecutive months, starting with this month, or with
 *  the next month when this month's last day is less than 7 days away. */
export function monthEndChoices(today: string): string[] {
  const y = +today.slice(0, 4);
  const m0 = +today.slice(5, 7) - 1;
  const thisEnd = iso(y, m0 + 1, 0);
  const start = daysBetween(today, thisEnd) < 7 ? 1 : 0;
  return [0, 1, 2].map((k) => iso(y, m0 + start + k + 1, 0));
}

export type TemplateKey = 'empty' | 'client' | 'launch';
export const TEMPLATE_KEYS: readonly TemplateKey[] = ['empty', 'client', 'launch'];
const TEMPLATE_SIZES: Record<TemplateKey, { tasks: number; milestones: number }> = {
  empty: { tasks: 0, milestones: 0 },
  client: { tasks: 4, milestones: 2 },
  launch: { tasks: 4, milestones: 2 },
};

type Lookup = (key: string) => string;

/** Start-task titles of a template in the current language. */
export function templateTasks(key: TemplateKey, t: Lookup): string[] {
  return Array.from({ length: TEMPLATE_SIZES[key].tasks }, (_, i) => t(`projects.template.${key}.task${i + 1}`));
}

/** The "project.create" input of a template: titles in the current
 *  language; only the last milestone gets the target date. */
export function templateInput(key: TemplateKey, targetDate: string | null, t: Lookup) {
  const n = TEMPLATE_SIZES[key].milestones;
  return {
    template_key: key,
    tasks: templateTasks(key, t).map((title) => ({ title })),
    milestones: Array.from({ length: n }, (_, i) => ({
      title: t(`projects.template.${key}.milestone${i + 1}`),
      due_date: i === n - 1 ? targetDate : null,
    })),
  };
}

/** Milestone order: due date ascending (none last), then sort key, id. */
export function compareMilestones(a: Milestone, b: Milestone): number {
  if (a.due_date !== b.due_date) {
    if (a.due_date === null) return 1;
    if (b.due_date === null) return -1;
    return cmp(a.due_date, b.due_date);
  }
  return cmp(a.sort_key, b.sort_key) || cmp(a.id, b.id);
}

/** The project's milestones (not deleted) in milestone order. */
export function orderMilestones(milestones: readonly Milestone[], projectId: string): Milestone[] {
  return milestones.filter((m) => m.project_id === projectId && !m.deleted_at).sort(compareMilestones);
}

export interface Timeline {
  /** First day of each of the four months. */
  readonly months: readonly string[];
  readonly start: string;
  readonly totalDays: number;
}

/** Four months from the current month. */
export function timeline(today: string): Timeline {
  const y = +today.slice(0, 4);
  const m0 = +today.slice(5, 7) - 1;
  const months = [0, 1, 2, 3].map((k) => iso(y, m0 + k, 1));
  const start = iso(y, m0, 1);
  return { months, start, totalDays: daysBetween(start, iso(y, m0 + 4, 1)) };
}

/** Each month's share (0…1) of the timeline's width, by its number of days,
 *  so month columns line up with the markers' day-based positions. */
export function monthShares(tl: Timeline): number[] {
  const ends = [...tl.months.slice(1), null];
  return tl.months.map((m, i) => {
    const end = ends[i];
    return (end ? daysBetween(m, end) : tl.totalDays - daysBetween(tl.start, m)) / tl.totalDays;
  });
}

/** Position 0…1 of a marker for `date`; null outside the four months. */
export function timelinePosition(tl: Timeline, date: string): number | null {
  const d = daysBetween(tl.start, date);
  if (d < 0 || d >= tl.totalDays) return null;
  return (d + 0.5) / tl.totalDays;
}

/** The month column (0…3) a position falls into. */
export function timelineColumn(tl: Timeline, date: string): number | null {
  const d = daysBetween(tl.start, date);
  if (d < 0 || d >= tl.totalDays) return null;
  let col = 0;
  tl.months.forEach((m, i) => {
    if (daysBetween(tl.start, m) <= d) col = i;
  });
  return col;
}

/** The dispatch that moves a board card between status columns. */
export function boardMove(task: Pick<Task, 'id' | 'status'>, to: TaskStatus): { action: string; input: unknown } | null {
  if (task.status === to) return null;
  if (to === 'done') return { action: 'task.complete', input: { id: task.id } };
  if (task.status === 'done' && to === 'todo') return { action: 'task.reopen', input: { id: task.id } };
  if (task.status === 'done') return { action: 'task.update', input: { id: task.id, patch: { status: to, completed_at: null } } };
  return { action: 'task.update', input: { id: task.id, patch: { status: to } } };
}
