/** The command bar's search: the index of lists, projects and tasks, the
 *  entries shown for a text, their grouping under headings and the
 *  keyboard movement over them. Pure functions over plain data. */
import type { Project, Task, TaskList } from '../core';
import { BUILTIN_LISTS, orderUserLists } from '../tasks/logic/membership';
import { normaliseText } from '../tasks/logic/normaliseText';
import { matchScore } from '../tasks/logic/projectTokens';

export type ItemKind = 'list' | 'project' | 'task';

export interface SearchItem {
  readonly kind: ItemKind;
  /** A built-in list id, "list:" plus a user list id, a project id or a task id. */
  readonly id: string;
  readonly label: string;
  readonly normalised: string;
  /** False for archived projects and done tasks. */
  readonly active: boolean;
}

export type Entry =
  | { readonly type: 'createTask'; readonly title: string }
  | { readonly type: 'createProject'; readonly name: string }
  | { readonly type: 'ai'; readonly text: string }
  | { readonly type: 'hit'; readonly item: SearchItem; readonly score: number };

export type EntryGroup = ItemKind | 'actions';

/** Most hits shown per kind. */
export const MAX_HITS_PER_KIND = 6;

export interface IndexSource {
  readonly tasks: readonly Pick<Task, 'id' | 'title' | 'status' | 'deleted_at'>[];
  readonly projects: readonly Pick<Project, 'id' | 'name' | 'archived_at' | 'deleted_at'>[];
  readonly lists: readonly TaskList[];
}

const item = (kind: ItemKind, id: string, label: string, active: boolean): SearchItem => ({
  kind, id, label, normalised: normaliseText(label), active,
});

/** One item per built-in list (labelled by `listLabel`), per user list that
 *  is not deleted (tab order), per project and per task that is not deleted. */
export function buildIndex(source: IndexSource, listLabel: (id: string) => string, locale?: string): SearchItem[] {
  const items: SearchItem[] = BUILTIN_LISTS.map((id) => item('list', id, listLabel(id), true));
  for (const l of orderUserLists(source.lists, locale)) items.push(item('list', `list:${l.id}`, l.name, true));
  for (const p of source.projects) if (!p.deleted_at) items.push(item('project', p.id, p.name, !p.archived_at));
  for (const t of source.tasks) if (!t.deleted_at) items.push(item('task', t.id, t.title, t.status !== 'done'));
  return items;
}

const KIND_ORDER: Record<ItemKind, number> = { list: 0, project: 1, task: 2 };

export interface SearchOptions {
  /** Whether AI input is possible (the "ai" entry is offered only then). */
  readonly online: boolean;
  readonly locale?: string;
}

/** The entries for a text: with an empty text the two quick actions and
 *  every list; otherwise the scored hits (lists, projects, tasks; active
 *  first, then score, then label; six per kind) followed by the quick
 *  actions with the trimmed text. */
export function searchEntries(index: readonly SearchItem[], text: string, options: SearchOptions): Entry[] {
  const trimmed = text.trim();
  if (!trimmed) {
    return [
      { type: 'createTask', title: '' },
      { type: 'createProject', name: '' },
      ...index.filter((i) => i.kind === 'list').map((i): Entry => ({ type: 'hit', item: i, score: 0 })),
    ];
  }
  const query = normaliseText(trimmed);
  const labels = new Intl.Collator(options.locale);
  const scored: { item: SearchItem; score: number }[] = [];
  for (const i of index) {
    const score = matchScore(i.normalised, query);
    if (score > 0) scored.push({ item: i, score });
  }
  scored.sort(
    (a, b) =>
      KIND_ORDER[a.item.kind] - KIND_ORDER[b.item.kind] ||
      Number(b.item.active) - Number(a.item.active) ||
      b.score - a.score ||
      labels.compare(a.item.label, b.item.label),
  );
  const perKind: Record<ItemKind, number> = { list: 0, project: 0, task: 0 };
  const entries: Entry[] = [];
  for (const s of scored) {
    if (perKind[s.item.kind]++ < MAX_HITS_PER_KIND) entries.push({ type: 'hit', item: s.item, score: s.score });
  }
  entries.push({ type: 'createTask', title: trimmed }, { type: 'createProject', name: trimmed });
  if (options.online) entries.push({ type: 'ai', text: trimmed });
  return entries;
}

export function entryGroup(entry: Entry): EntryGroup {
  return entry.type === 'hit' ? entry.item.kind : 'actions';
}

/** Consecutive entries of the same group, each with its index in `entries`. */
export function groupEntries(entries: readonly Entry[]): { group: EntryGroup; items: { entry: Entry; index: number }[] }[] {
  const groups: { group: EntryGroup; items: { entry: Entry; index: number }[] }[] = [];
  entries.forEach((entry, index) => {
    const group = entryGroup(entry);
    const last = groups[groups.length - 1];
    if (last && last.group === group) last.items.push({ entry, index });
    else groups.push({ group, items: [{ entry, index }] });
  });
  return groups;
}

/** The active index after moving by `delta`, wrapping at both ends; 0 for an empty list. */
export function moveActive(active: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return (((active + delta) % count) + count) % count;
}
