import { describe, expect, it } from 'vitest';
import { list, project, task } from '../tasks/testing/fixtures';
import { buildIndex, groupEntries, moveActive, searchEntries, type Entry, type IndexSource } from './search';

const LIST_LABELS: Record<string, string> = {
  today: 'Heute', week: 'Diese Woche', later: 'Später', auto: 'Automatisch erfasst', done: 'Erledigt',
};
const index = (source: Partial<IndexSource>) =>
  buildIndex({ tasks: [], projects: [], lists: [], ...source }, (id) => LIST_LABELS[id]!, 'de');

/** Entries as short strings: "list:Heute", "task:Steuer (inactive)", "createTask:x". */
function show(entries: readonly Entry[]): string[] {
  return entries.map((e) => {
    switch (e.type) {
      case 'hit':
        return `${e.item.kind}:${e.item.label}${e.item.active ? '' : ' (inactive)'}`;
      case 'createTask':
        return `createTask:${e.title}`;
      case 'createProject':
        return `createProject:${e.name}`;
      case 'ai':
        return `ai:${e.text}`;
    }
  });
}

describe('searchEntries', () => {
  const userLists = [list({ name: 'Einkauf', sort_key: 'a2' }), list({ name: 'Büro', sort_key: 'a1' }), list({ name: 'Alt', deleted_at: '2026-01-01' as never })];
  const source: Partial<IndexSource> = {
    lists: userLists,
    projects: [project({ name: 'Heumahd' }), project({ name: 'Website' }), project({ name: 'Archiv Heu', archived_at: '2026-01-02' })],
    tasks: [
      task({ title: 'Heute anrufen' }),
      task({ title: 'Heu holen', status: 'done' }),
      task({ title: 'Heu bestellen' }),
    ],
  };

  it.each<[string, string, boolean, string[]]>([
    ['empty text: quick actions, then every list (built-in first, user lists in tab order)', '   ', true,
      ['createTask:', 'createProject:', 'list:Heute', 'list:Diese Woche', 'list:Später', 'list:Automatisch erfasst', 'list:Erledigt', 'list:Büro', 'list:Einkauf']],
    ['"heu": the list "Heute" first, then projects, then tasks; inactive after active of the same kind', 'heu', true,
      ['list:Heute', 'project:Heumahd', 'project:Archiv Heu (inactive)', 'task:Heu bestellen', 'task:Heute anrufen', 'task:Heu holen (inactive)', 'createTask:heu', 'createProject:heu', 'ai:heu']],
    ['accents and case are ignored; the text is trimmed in the actions', '  BÜRO ', true, ['list:Büro', 'createTask:BÜRO', 'createProject:BÜRO', 'ai:BÜRO']],
    ['every word must occur', 'heu xyz', true, ['createTask:heu xyz', 'createProject:heu xyz', 'ai:heu xyz']],
    ['offline: no "ai" entry', 'website', false, ['project:Website', 'createTask:website', 'createProject:website']],
    ['a deleted user list is not found', 'alt', true, ['createTask:alt', 'createProject:alt', 'ai:alt']],
  ])('%s', (_name, text, online, expected) => {
    expect(show(searchEntries(index(source), text, { online, locale: 'de' }))).toEqual(expected);
  });

  it('keeps six hits per kind: seven matching projects show six, best first', () => {
    const projects = ['Steuer 2019', 'Steuer 2020', 'Steuer 2021', 'Steuer 2022', 'Steuer 2023', 'Steuer', 'Alte Steuer'].map((name) => project({ name }));
    const hits = show(searchEntries(index({ projects, tasks: [task({ title: 'Steuer zahlen' })] }), 'steuer', { online: true }));
    expect(hits.filter((h) => h.startsWith('project:'))).toEqual([
      'project:Steuer', 'project:Steuer 2019', 'project:Steuer 2020', 'project:Steuer 2021', 'project:Steuer 2022', 'project:Steuer 2023',
    ]);
    expect(hits).toContain('task:Steuer zahlen');
  });

  it('equal scores are ordered by label in the locale', () => {
    const tasks = ['Zähne b', 'Äpfel b', 'Apfel b'].map((title) => task({ title }));
    expect(show(searchEntries(index({ tasks }), 'b', { online: false, locale: 'de' })).slice(0, 3)).toEqual(['task:Apfel b', 'task:Äpfel b', 'task:Zähne b']);
  });
});

describe('buildIndex', () => {
  const DELETED = '2026-12-01T00:00:00Z' as never;
  it.each<[string, Partial<IndexSource>]>([
    ['a deleted project', { projects: [project({ name: 'Weg', deleted_at: DELETED })] }],
    ['a deleted task', { tasks: [task({ title: 'Weg', deleted_at: DELETED })] }],
    ['a deleted subtask', { tasks: [task({ title: 'Weg', parent_task_id: task().id, deleted_at: DELETED })] }],
    ['a deleted user list', { lists: [list({ name: 'Weg', deleted_at: DELETED })] }],
  ])('leaves out %s', (_, source) => {
    expect(index(source).filter((i) => i.label === 'Weg')).toEqual([]);
  });
});

describe('groupEntries', () => {
  it('puts consecutive entries of one group under one heading and keeps their indexes', () => {
    const idx = index({ projects: [project({ name: 'Heumahd' })], tasks: [task({ title: 'Heu' })] });
    const groups = groupEntries(searchEntries(idx, 'heu', { online: true }));
    expect(groups.map((g) => [g.group, g.items.map((i) => i.index)])).toEqual([
      ['list', [0]], ['project', [1]], ['task', [2]], ['actions', [3, 4, 5]],
    ]);
  });
  it('has no groups for no entries', () => {
    expect(groupEntries([])).toEqual([]);
  });
});

describe('moveActive', () => {
  it.each([
    [0, 1, 3, 1], [2, 1, 3, 0], [0, -1, 3, 2], [1, -1, 3, 0], [0, 1, 0, 0], [0, -1, 1, 0],
  ])('from %i by %i over %i entries → %i', (active, delta, count, expected) => {
    expect(moveActive(active, delta, count)).toBe(expected);
  });
});
