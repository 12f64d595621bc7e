/** Running the assistant's proposals once the user confirmed them. The
 *  request that produces proposals (aiParse) belongs to the network half. */
import { keyBetween, maxKey } from '../sortkeys/sortKey';
import type { Mutation } from '../mutations/types';

/** The actions an assistant may propose. */
export const PROPOSAL_ACTIONS = ['task.create', 'project.create', 'list.create'] as const;

export interface Proposal {
  readonly id?: string;
  readonly action: string;
  readonly payload: unknown;
}

export interface ProposalOutcome {
  /** The mutations of the proposals that ran, in order. */
  readonly mutations: Mutation[];
  /** How many proposals were refused or threw. */
  readonly failed: number;
}

export interface ProposalDeps {
  dispatch(action: string, payload: unknown, actor: string): Mutation | null;
  /** Sort keys of the current (live) tasks. */
  taskSortKeys(): Iterable<unknown>;
}

/** Dispatches each proposal in order with actor "ai". A "task.create" gets
 *  `source` "ai" and a sort key after the highest current one. A proposal
 *  that is not one of the proposal actions, or whose dispatch fails, is
 *  counted as failed and the others still run. */
export function runProposals(proposals: readonly Proposal[], deps: ProposalDeps): ProposalOutcome {
  const mutations: Mutation[] = [];
  let failed = 0;
  for (const proposal of proposals) {
    try {
      if (!(PROPOSAL_ACTIONS as readonly string[]).includes(proposal.action)) {
        failed++;
        continue;
      }
      let payload = proposal.payload;
      if (proposal.action === 'task.create' && typeof payload === 'object' && payload !== null && !Array.isArray(payload)) {
        payload = { ...payload, source: 'ai', sort_key: keyBetween(maxKey(deps.taskSortKeys()), null) };
      }
      const m = deps.dispatch(proposal.action, payload, 'ai');
      if (m) mutations.push(m);
      else failed++;
    } catch {
      failed++;
    }
  }
  return { mutations, failed };
}

/** Undoes a batch newest first; returns the undo mutations that were made. */
export function undoBatch(mutations: readonly Mutation[], undo: (m: Mutation) => Mutation | null): Mutation[] {
  const out: Mutation[] = [];
  for (let i = mutations.length - 1; i >= 0; i--) {
    const u = undo(mutations[i]!);
    if (u) out.push(u);
  }
  return out;
}
