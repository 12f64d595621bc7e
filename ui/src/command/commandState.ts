/** The command bar's state: text, mode, active entry, the AI phase and its
 *  problem line. A pure reducer; the dialog runs the requests and feeds
 *  their answers back tagged with the sequence number of their send, so an
 *  answer to an older send is dropped. */
import type { Mutation } from '../core';
import type { AiProposal } from '../core/net/api';
import { rowsOf, type ProposalRow } from './proposals';

export type Mode = 'search' | 'ai';
export type Problem = 'offline' | 'limit' | 'error' | 'empty';

export type Phase =
  | { readonly name: 'input' }
  | { readonly name: 'thinking'; readonly text: string }
  | { readonly name: 'confirm'; readonly text: string; readonly rows: readonly ProposalRow[] }
  | { readonly name: 'done'; readonly mutations: readonly Mutation[]; readonly failed: boolean; readonly undone: boolean };

export interface CommandState {
  readonly mode: Mode;
  readonly text: string;
  /** Index of the active search entry. */
  readonly active: number;
  readonly phase: Phase;
  readonly problem: Problem | null;
  /** Sequence number of the latest send. */
  readonly seq: number;
}

export type CommandAction =
  | { type: 'text'; text: string }
  | { type: 'active'; index: number }
  | { type: 'mode'; mode: Mode }
  | { type: 'problem'; problem: Problem }
  | { type: 'send'; text: string; seq: number }
  | { type: 'answer'; seq: number; proposals: readonly AiProposal[] }
  | { type: 'failure'; seq: number; problem: Problem }
  | { type: 'rows'; rows: readonly ProposalRow[] }
  | { type: 'executed'; mutations: readonly Mutation[]; failed: boolean }
  | { type: 'discard' }
  | { type: 'undone' };

export function initialCommandState(mode: Mode = 'search', text = ''): CommandState {
  return { mode, text, active: 0, phase: { name: 'input' }, problem: null, seq: 0 };
}

export function commandReducer(state: CommandState, action: CommandAction): CommandState {
  switch (action.type) {
    case 'text':
      return { ...state, text: action.text, active: 0 };
    case 'active':
      return { ...state, active: action.index };
    case 'mode':
      if (state.phase.name !== 'input' && state.phase.name !== 'thinking') return state;
      return { ...state, mode: action.mode, active: 0, problem: null, phase: { name: 'input' }, seq: state.seq + 1 };
    case 'problem':
      return { ...state, problem: action.problem };
    case 'send':
      return { ...state, mode: 'ai', problem: null, phase: { name: 'thinking', text: action.text }, seq: action.seq };
    case 'answer':
      if (action.seq !== state.seq || state.phase.name !== 'thinking') return state;
      return action.proposals.length === 0
        ? { ...state, phase: { name: 'input' }, problem: 'empty' }
        : { ...state, phase: { name: 'confirm', text: state.phase.text, rows: rowsOf(action.proposals) } };
    case 'failure':
      if (action.seq !== state.seq || state.phase.name !== 'thinking') return state;
      return { ...state, phase: { name: 'input' }, problem: action.problem };
    case 'rows':
      return state.phase.name === 'confirm' ? { ...state, phase: { ...state.phase, rows: action.rows } } : state;
    case 'executed':
      return state.phase.name === 'confirm'
        ? { ...state, phase: { name: 'done', mutations: action.mutations, failed: action.failed, undone: false } }
        : state;
    case 'discard':
      return state.phase.name === 'confirm' ? { ...state, phase: { name: 'input' }, problem: null } : state;
    case 'undone':
      return state.phase.name === 'done' ? { ...state, phase: { ...state.phase, undone: true } } : state;
  }
}

/** The problem a failed parse request stands for: no response → "offline",
 *  status 429 → "limit", anything else → "error". */
export function problemOf(error: unknown): Problem {
  const status = typeof error === 'object' && error !== null ? (error as { status?: unknown }).status : undefined;
  if (status === 0) return 'offline';
  if (status === 429) return 'limit';
  return 'error';
}
