/** What the shell needs of the session and the data controller, and the
 * factory that builds the real ones for this page (host or browser). */
import type { AuthState } from '../account/session';
import type { ViewState } from '../core/controller/viewState';
import type { Mutation } from '../core/mutations/types';
import type { AiParseAnswer, HistoryEntry, Member, TimeTotal } from '../core/net/api';
import type { Invitation, Member as SharingMember, ShareLink, Target } from '../core/sharing/model';
import type { AccountDataOps } from '../views/settings/accountData';
import type { TwoFactorOps } from '../views/settings/twoFactor';
import type { GameOps } from '../views/game/ops';

export type { AuthState, ViewState, Mutation };

export interface AuthLike {
  getState(): AuthState;
  subscribe(listener: () => void): () => void;
  start(): () => void;
  signIn(locale: string): Promise<void>;
  reopen(): Promise<void>;
  cancel(): void;
  verifyMfa(code: string): Promise<void>;
  signOut(): Promise<void>;
}

export type InviteOutcome =
  | { ok: true; projectId: string | null; clientId: string | null }
  | { ok: false; code: string };

export interface DataLike {
  getState(): ViewState;
  subscribe(listener: () => void): () => void;
  start(): () => void;
  dispatch(action: string, input: unknown, actor?: string): Mutation | null;
  undo(mutation: Mutation): Mutation | null;
  undoLast(): { original: Mutation; undo: Mutation } | null;
  refreshIfStale(): Promise<void>;
  onAction(listener: (action: string, input: Readonly<Record<string, unknown>>) => void): () => void;
  updateProfile?(patch: Record<string, unknown>): Mutation | null;
  /** Server reads of the task detail: a row's history (null on failure)
   *  and a project's members (empty on failure). */
  history?(rowId: string): Promise<HistoryEntry[] | null>;
  members?(projectId: string): Promise<Member[]>;
  /** Tracked seconds per task and user of a project; null on failure. */
  projectTimeTotals?(projectId: string): Promise<TimeTotal[] | null>;
  /** Asks the AI parser for proposals in the UI language; rejects with an
   *  error carrying `status` (0 without a response). Absent without a network half. */
  aiParse?(text: string, locale: string): Promise<AiParseAnswer>;
  /** Tells about changes the server refused (they are already taken back);
   *  absent without a network half. */
  onRejected?(listener: (refused: readonly { action: string; code: string | null }[]) => void): () => void;
  /** Accepts an invitation by token (sharing); absent until sharing lands. */
  acceptInvite?(input: { token: string } | { invite_id: string }): Promise<InviteOutcome>;
  /** Sharing reads and changes of the members and status-page panels;
   *  absent without a network half. */
  shareMembers?(target: Target): Promise<SharingMember[] | null>;
  shareInvites?(target: Target): Promise<Invitation[] | null>;
  shareLinks?(projectId: string): Promise<ShareLink[] | null>;
  invite?(input: Target & { email: string; role: string; locale: string }): Promise<{ ok: true; inviteId: string } | { ok: false; code: string }>;
  runOnline?(action: string, input: unknown): Promise<{ ok: true } | { ok: false; reason: string; code?: string | null }>;
  dismissNotification?(id: string): void;
}

export interface Services {
  auth: AuthLike;
  data: DataLike;
  /** Sends one first-run step to `app_funnel_count`. */
  funnel(step: string, platform: string, version: string): Promise<void>;
  /** Second-factor set-up of the signed-in account (settings). */
  twoFactor?: TwoFactorOps;
  /** Data export and account deletion of the signed-in account (settings). */
  accountData?: AccountDataOps;
  /** The weekly game's requests for the signed-in account. */
  game?: GameOps;
}
