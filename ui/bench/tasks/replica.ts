/** The replica the task view benchmarks render: shared by the jsdom
 *  benchmarks and the Chromium page. */
import { addDays } from '../../src/core/util/dates';
import { keysAfter } from '../../src/core/sortkeys/sortKey';
import { ME, task, tid } from '../../src/tasks/testing/fixtures';

export const NOW = '2026-12-09T09:00:00.000Z';
export const TODAY = '2026-12-09';

/** `n` tasks: 50 open today, a fifth done over the last 60 days, the rest
 *  spread over the coming months, some without a date. */
export function replicaTasks(n: number) {
  const keys = keysAfter(null, n);
  return Array.from({ length: n }, (_, i) => {
    const base = { id: tid(100_000 + i), title: `Task ${i}`, created_by: ME, sort_key: keys[i]!, priority: (i % 4) as 0 | 1 | 2 | 3 };
    if (i < 50 || n <= 50) return task({ ...base, due_date: TODAY });
    if (i % 5 === 0) return task({ ...base, status: 'done', due_date: addDays(TODAY, -(i % 60)), completed_at: `${addDays(TODAY, -(i % 60))}T08:00:00.000Z` });
    return task({ ...base, due_date: i % 7 === 0 ? null : addDays(TODAY, 1 + (i % 120)) });
  });
}

