/** The AI parser's proposals as editable rows: drafts read from the
 *  proposal payloads, their validity, the payload dispatched on confirm and
 *  the detail line shown under the label. */
import type { Project } from '../core';
import type { Proposal } from '../core/actions/proposals';
import type { AiProposal } from '../core/net/api';
import type { Translate } from '../tasks/env';
import { dueText, shortDate } from '../tasks/format';
import type { Language } from '../tasks/logic/dateTokens';
import { normaliseDue } from '../tasks/logic/due';

export interface TaskDraft {
  readonly kind: 'task';
  readonly title: string;
  readonly date: string | null;
  readonly time: string | null;
  readonly durationMin: number | null;
  readonly projectId: string | null;
}
export interface ProjectDraft {
  readonly kind: 'project';
  readonly name: string;
  readonly targetDate: string | null;
}
export interface ListDraft {
  readonly kind: 'list';
  readonly name: string;
}
export type Draft = TaskDraft | ProjectDraft | ListDraft;

export interface ProposalRow {
  readonly id: string;
  readonly draft: Draft;
  readonly selected: boolean;
}

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
const TIME_RE = /^([01]\d|2[0-3]):([0-5]\d)(?::[0-5]\d)?$/;
export const MIN_DURATION = 5;
export const MAX_DURATION = 1440;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const dateOf = (v: unknown): string | null => (typeof v === 'string' && DATE_RE.test(v) ? v : null);
const timeOf = (v: unknown): string | null => (typeof v === 'string' && TIME_RE.test(v) ? v.slice(0, 5) : null);

/** A duration from a number or a field's text: below 5 or not a number is
 *  none; fractions are rounded and values above 1440 cut to 1440. */
export function durationOf(v: unknown): number | null {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return null;
  const rounded = Math.round(n);
  if (rounded < MIN_DURATION) return null;
  return Math.min(MAX_DURATION, rounded);
}

/** The editable form of a proposal; malformed fields become empty. */
export function draftOf(proposal: Pick<AiProposal, 'action' | 'payload'>): Draft {
  const p = proposal.payload;
  switch (proposal.action) {
    case 'task.create':
      return {
        kind: 'task',
        title: text(p.title),
        date: dateOf(p.due_date),
        time: timeOf(p.due_time),
        durationMin: durationOf(p.duration_min),
        projectId: typeof p.project_id === 'string' && p.project_id ? p.project_id : null,
      };
    case 'project.create':
      return { kind: 'project', name: text(p.name), targetDate: dateOf(p.target_date) };
    case 'list.create':
      return { kind: 'list', name: text(p.name) };
  }
}

/** Every proposal selected, in the parser's order. */
export function rowsOf(proposals: readonly AiProposal[]): ProposalRow[] {
  return proposals.map((p) => ({ id: p.id, draft: draftOf(p), selected: true }));
}

/** A task needs a title and, with a time, a date; projects and lists a name. */
export function isValidDraft(d: Draft): boolean {
  if (d.kind === 'task') return d.title.trim() !== '' && (d.time === null || d.date !== null);
  return d.name.trim() !== '';
}

export function draftLabel(d: Draft): string {
  return d.kind === 'task' ? d.title : d.name;
}

/** The action and payload dispatched for a draft (only the fields it has). */
export function proposalOf(row: ProposalRow): Proposal {
  const d = row.draft;
  switch (d.kind) {
    case 'task': {
      const payload: Record<string, unknown> = { title: d.title.trim() };
      if (d.date) payload.due_date = d.date;
      if (d.date && d.time) payload.due_time = d.time;
      if (d.durationMin !== null) payload.duration_min = d.durationMin;
      if (d.projectId) payload.project_id = d.projectId;
      return { id: row.id, action: 'task.create', payload };
    }
    case 'project': {
      const payload: Record<string, unknown> = { name: d.name.trim() };
      if (d.targetDate) payload.target_date = d.targetDate;
      return { id: row.id, action: 'project.create', payload };
    }
    case 'list':
      return { id: row.id, action: 'list.create', payload: { name: d.name.trim() } };
  }
}

/** The confirm button's state: how many rows are selected and whether they may run. */
export function confirmState(rows: readonly ProposalRow[]): { count: number; enabled: boolean } {
  const selected = rows.filter((r) => r.selected);
  return { count: selected.length, enabled: selected.length > 0 && selected.every((r) => isValidDraft(r.draft)) };
}

/** The line under a row's label: due text or "no date" and the project for
 *  tasks; "project" and the target date for projects; "list" for lists. */
export function draftDetail(d: Draft, projects: readonly Pick<Project, 'id' | 'name'>[], lang: Language, t: Translate): string {
  switch (d.kind) {
    case 'task': {
      const due = dueText(normaliseDue({ date: d.date, time: d.time, durationMin: d.durationMin }), lang, t);
      const parts = [due || t('command.proposal.noDate')];
      const project = d.projectId ? projects.find((p) => p.id === d.projectId) : undefined;
      if (project) parts.push(project.name);
      return parts.join(' · ');
    }
    case 'project': {
      const parts = [t('command.proposal.project')];
      if (d.targetDate) parts.push(t('command.proposal.target', { date: shortDate(d.targetDate, lang) }));
      return parts.join(' · ');
    }
    case 'list':
      return t('command.proposal.list');
  }
}
