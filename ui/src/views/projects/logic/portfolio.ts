/** Row data of the overview's portfolio table that would otherwise be
 *  searched for once per row: each project's next open milestone, found in
 *  one pass over all milestones. No React. */
import type { Milestone } from '../../../core';
import { compareMilestones } from './projects';

/** Per project, its first open milestone in milestone order (what
 *  `orderMilestones(...).find(open)` gives), for all projects at once:
 *  O(milestones) instead of O(projects × milestones). Deleted and done
 *  milestones do not count; projects without an open one are absent. */
export function nextMilestones(milestones: readonly Milestone[]): Map<string, Milestone> {
  const next = new Map<string, Milestone>();
  for (const m of milestones) {
    if (m.deleted_at || m.done_at !== null) continue;
    const best = next.get(m.project_id);
    if (!best || compareMilestones(m, best) < 0) next.set(m.project_id, m);
  }
  return next;
}
