/** Project tokens: match scoring, the suggestion list and exact resolution. */
import type { Client, Project } from '../../core';
import { normaliseText } from './normaliseText';

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** Score of `query` against `label` (both normalised here); 0 = no match.
 *  Every query word must occur in the label: +30 at the label start, else +20
 *  at a word start, else +10; +100 for an equal label, else +40 when the
 *  label starts with the query; plus 10 minus a tenth of the label length
 *  (not below 0). */
export function matchScore(label: string, query: string): number {
  const l = normaliseText(label);
  const q = normaliseText(query);
  const words = q.split(' ').filter(Boolean);
  if (words.length === 0) return 0;
  let score = 0;
  for (const w of words) {
    if (!l.includes(w)) return 0;
    if (l.startsWith(w)) {
      score += 30;
      continue;
    }
    let wordStart = false;
    for (let i = l.indexOf(w); i !== -1; i = l.indexOf(w, i + 1)) {
      if (i === 0 || !WORD_CHAR.test(l[i - 1]!)) {
        wordStart = true;
        break;
      }
    }
    score += wordStart ? 20 : 10;
  }
  if (l === q) score += 100;
  else if (l.startsWith(q)) score += 40;
  return score + Math.max(0, 10 - l.length / 10);
}

export interface ProjectSuggestion {
  readonly project: Project;
  /** The name of the project's area, when it has one. */
  readonly area: string | null;
}

export const MAX_PROJECT_SUGGESTIONS = 8;

const isActive = (p: Project) => !p.archived_at && !p.deleted_at;

/** Suggestions for an open project token: active projects in their given
 *  order (first 8 for an empty query), else scored by the larger of the name
 *  score and half the area score, zeros dropped, best first (ties keep the
 *  given order), at most 8. */
export function suggestProjects(
  query: string,
  projects: readonly Project[],
  clients: readonly Pick<Client, 'id' | 'name'>[],
): ProjectSuggestion[] {
  const areaNames = new Map(clients.map((c) => [c.id, c.name]));
  const active = projects
    .filter(isActive)
    .map((project) => ({ project, area: project.client_id ? (areaNames.get(project.client_id) ?? null) : null }));
  if (normaliseText(query) === '') return active.slice(0, MAX_PROJECT_SUGGESTIONS);
  return active
    .map((s) => ({ s, score: Math.max(matchScore(s.project.name, query), s.area ? matchScore(s.area, query) / 2 : 0) }))
    .filter((x) => x.score > 0)
    .sort((a, b) => b.score - a.score)
    .slice(0, MAX_PROJECT_SUGGESTIONS)
    .map((x) => x.s);
}

/** The project a finished token names: exactly one active project whose
 *  normalised name equals the normalised query, else null. */
export function resolveProjectToken(query: string, projects: readonly Project[]): Project | null {
  const q = normaliseText(query);
  if (q === '') return null;
  const hits = projects.filter((p) => isActive(p) && normaliseText(p.name) === q);
  return hits.length === 1 ? hits[0]! : null;
}
