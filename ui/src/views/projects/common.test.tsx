// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { project, task, tid } from '../../tasks/testing/fixtures';
import { createHarness } from '../../tasks/testing/harness';
import { deriveProjectsData, useDayMonth } from './common';

describe('deriveProjectsData', () => {
  const p = project({ id: tid(1), name: 'Website' });
  const base = { projects: [p], tasks: [task({ id: tid(10), project_id: p.id })] };
  const TODAY = '2026-03-20';

  it('reuses the last derivation for the same arrays, day and language', () => {
    expect(deriveProjectsData(base, TODAY, 'de')).toBe(deriveProjectsData({ ...base }, TODAY, 'de'));
  });

  // A stale answer would show old figures after any change.
  it.each([
    ['a new task array', { ...base, tasks: [...base.tasks, task({ id: tid(11), project_id: p.id })] }, TODAY, 'de', 2],
    ['a new project array', { ...base, projects: [{ ...p }] }, TODAY, 'de', 1],
    ['another day', base, '2026-03-21', 'de', 1],
    ['another language', base, TODAY, 'en', 1],
  ] as const)('derives afresh for %s', (_, state, today, lang, total) => {
    const before = deriveProjectsData(base, TODAY, 'de');
    const after = deriveProjectsData(state, today, lang);
    expect(after).not.toBe(before);
    expect(after.infos.get(p.id)?.figures.total).toBe(total);
  });
});

describe('useDayMonth', () => {
  // The texts are kept per language and reference year: one kept for the
  // wrong year would drop or add the year.
  it.each([
    ['en', '2026-03-20', 'Feb 26, 2027'],
    ['en', '2027-01-05', 'Feb 26'],
    ['de', '2027-01-05', '26. Feb.'],
    ['de', '2026-03-20', '26. Feb. 2027'],
  ] as const)('%s, today %s: %s', (lang, today, text) => {
    const h = createHarness('2026-03-20T09:00:00.000Z', { lang });
    const { result } = renderHook(() => useDayMonth(today), { wrapper: ({ children }) => <>{h.wrap(children)}</> });
    expect(result.current('2027-02-26')).toBe(text);
  });
});
