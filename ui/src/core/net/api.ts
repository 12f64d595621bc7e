/** Backend clients of the sync protocol: the mutation endpoint, the change
 *  feed, visibility, profile, client report and the read-only queries.
 *  Every answer is checked against its expected shape before use. */
import {
  AiParseError,
  arrayOf,
  isRecord,
  isText,
  optText,
  ProfileError,
  QUERY_ID_RE,
  ReadError,
  request,
  send,
  SyncError,
  TimeApiError,
  type BackendConfig,
} from '../../account/request';
import type { RawRow } from '../entities/types';
import type { Mutation } from '../mutations/types';

/** The seven replicated tables, in pull order. */
export const SYNC_TABLES = ['clients', 'projects', 'milestones', 'lists', 'tasks', 'time_entries', 'notes'] as const;
export type SyncTable = (typeof SYNC_TABLES)[number];

/** The columns the change feed reads per table (plus `server_seq`). */
export const PULL_COLUMNS: Readonly<Record<SyncTable, readonly string[]>> = {
  clients: ['id', 'owner_id', 'name', 'color', 'notes', 'sort_key', 'archived_at', 'deleted_at', 'field_clock'],
  projects: ['id', 'owner_id', 'name', 'color', 'target_date', 'status_override', 'template_key', 'client_id', 'archived_at', 'deleted_at', 'field_clock'],
  milestones: ['id', 'project_id', 'title', 'due_date', 'done_at', 'sort_key', 'deleted_at', 'field_clock'],
  lists: ['id', 'owner_id', 'name', 'sort_key', 'client_id', 'deleted_at', 'field_clock'],
  tasks: [
    'id', 'created_by', 'assignee_id', 'project_id', 'list_id', 'parent_task_id', 'title', 'notes', 'status', 'priority',
    'due_date', 'due_time', 'duration_min', 'recurrence_rule', 'source', 'source_ref', 'sort_key', 'completed_at',
    'created_at', 'deleted_at', 'field_clock',
  ],
  time_entries: ['id', 'user_id', 'task_id', 'started_at', 'ended_at', 'deleted_at', 'field_clock'],
  notes: ['id', 'owner_id', 'title', 'body', 'project_id', 'client_id', 'pinned', 'archived_at', 'edited_at', 'created_at', 'deleted_at', 'field_clock'],
};

export const PROFILE_COLUMNS = ['id', 'display_name', 'locale', 'timezone', 'dock_side', 'settings', 'analytics_opt_in', 'onboarding_done', 'field_clock'];

export type PushStatus = 'applied' | 'duplicate' | 'rejected';

export interface PushResult {
  readonly client_id: string;
  readonly status: PushStatus;
  readonly code?: string;
  readonly message?: string;
}

export interface PulledRow extends RawRow {
  readonly id: string;
  readonly server_seq: number;
}

export interface Member {
  readonly userId: string;
  readonly role: string;
  readonly name: string;
}

export interface HistoryEntry {
  readonly id: string;
  readonly user_id: string | null;
  readonly actor: string;
  readonly action: string;
  readonly payload: unknown;
  readonly created_at: string;
  readonly undone_at: string | null;
}

export interface TimeTotal {
  readonly task_id: string;
  readonly user_id: string;
  readonly seconds: number;
}

export const AI_ACTIONS = ['task.create', 'project.create', 'list.create'] as const;

export interface AiProposal {
  readonly id: string;
  readonly action: (typeof AI_ACTIONS)[number];
  readonly payload: Readonly<Record<string, unknown>>;
}

export interface AiParseAnswer {
  readonly proposals: readonly AiProposal[];
  readonly rejected: number;
  readonly refused: boolean;
}

export interface AiParseRequest {
  readonly text: string;
  readonly locale: 'de' | 'en';
  readonly timeZone: string;
  readonly projects: readonly { readonly id: string; readonly name: string }[];
}


function pushResult(v: unknown): PushResult | undefined {
  if (!isRecord(v) || !isText(v.client_id)) return undefined;
  if (v.status !== 'applied' && v.status !== 'duplicate' && v.status !== 'rejected') return undefined;
  if (!optText(v.code) || !optText(v.message)) return undefined;
  return {
    client_id: v.client_id,
    status: v.status,
    ...(isText(v.code) ? { code: v.code } : {}),
    ...(isText(v.message) ? { message: v.message } : {}),
  };
}

function pulledRow(v: unknown): PulledRow | undefined {
  if (!isRecord(v) || !isText(v.id) || typeof v.server_seq !== 'number' || !Number.isFinite(v.server_seq)) return undefined;
  return v as PulledRow;
}

function idRow(v: unknown): string | undefined {
  return isRecord(v) && isText(v.id) ? v.id : undefined;
}

/** Fails with status 400 before any request when `id` cannot go into a query. */
function checkId(id: string, fail: (status: number) => Error): void {
  if (!QUERY_ID_RE.test(id)) throw fail(400);
}

export class SyncApi {
  constructor(readonly config: BackendConfig) {}

  /** Sends a batch to `apply_mutations`; one result per processed mutation. */
  applyMutations(token: string, batch: readonly Mutation[]): Promise<PushResult[]> {
    return request(
      this.config,
      { method: 'POST', path: '/rest/v1/rpc/apply_mutations', token, body: { batch } },
      (s, b) => new SyncError(s, b),
      (json) => arrayOf(json, pushResult),
    );
  }

  /** One page of the change feed: rows with `server_seq` above `from`. */
  pullPage(token: string, table: SyncTable, from: number, limit: number): Promise<PulledRow[]> {
    const select = [...PULL_COLUMNS[table], 'server_seq'].join(',');
    const start = Math.max(0, Math.floor(from));
    return request(
      this.config,
      { path: `/rest/v1/${table}?select=${select}&server_seq=gt.${start}&order=server_seq&limit=${limit}`, token },
      (s, b) => new ReadError(s, b),
      (json) => arrayOf(json, pulledRow),
    );
  }

  /** Every id of `table` the user can see. */
  visibleIds(token: string, table: SyncTable): Promise<string[]> {
    return request(
      this.config,
      { path: `/rest/v1/${table}?select=id`, token },
      (s, b) => new ReadError(s, b),
      (json) => arrayOf(json, idRow),
    );
  }

  /** The user's profile row, or null when there is none. */
  profile(token: string): Promise<RawRow | null> {
    return request(
      this.config,
      { path: `/rest/v1/profiles?select=${PROFILE_COLUMNS.join(',')}`, token },
      (s, b) => new ProfileError(s, b),
      (json) => {
        if (!Array.isArray(json)) return undefined;
        if (json.length === 0) return null;
        const first: unknown = json[0];
        return isRecord(first) && isText(first.id) ? (first as RawRow) : undefined;
      },
    );
  }

  /** Tells the backend which platform and version this client runs; true
   *  only for an OK answer. Never throws. */
  async reportClient(token: string, version: string | null): Promise<boolean> {
    try {
      const answer = await send(
        this.config,
        { method: 'POST', path: '/rest/v1/rpc/report_client', token, body: { p_platform: 'windows', p_version: version } },
        (s) => new SyncError(s),
      );
      return answer.ok;
    } catch {
      return false;
    }
  }

  /** Members of a project with their display names ("" when unknown). */
  async members(token: string, projectId: string): Promise<Member[]> {
    const fail = (s: number, b?: unknown) => new ReadError(s, b);
    checkId(projectId, fail);
    const rows = await request(
      this.config,
      { path: `/rest/v1/project_members?select=user_id,role&project_id=eq.${projectId}`, token },
      fail,
      (json) => arrayOf(json, (v) => (isRecord(v) && isText(v.user_id) && isText(v.role) ? { user_id: v.user_id, role: v.role } : undefined)),
    );
    if (rows.length === 0) return [];
    for (const r of rows) checkId(r.user_id, fail);
    const names = await request(
      this.config,
      { path: `/rest/v1/public_profiles?select=id,display_name&id=in.(${rows.map((r) => r.user_id).join(',')})`, token },
      fail,
      (json) =>
        arrayOf(json, (v) => (isRecord(v) && isText(v.id) && optText(v.display_name) ? { id: v.id, name: isText(v.display_name) ? v.display_name : '' } : undefined)),
    );
    const byId = new Map(names.map((n) => [n.id, n.name]));
    return rows.map((r) => ({ userId: r.user_id, role: r.role, name: byId.get(r.user_id) ?? '' }));
  }

  /** Up to 30 action-log entries of a row, newest first. */
  history(token: string, rowId: string): Promise<HistoryEntry[]> {
    const fail = (s: number, b?: unknown) => new ReadError(s, b);
    checkId(rowId, fail);
    return request(
      this.config,
      {
        path: `/rest/v1/action_log?select=id,user_id,actor,action,payload,created_at,undone_at&entity_ids=cs.{${rowId}}&order=created_at.desc&limit=30`,
        token,
      },
      fail,
      (json) =>
        arrayOf(json, (v) =>
          isRecord(v) && (isText(v.id) || typeof v.id === 'number') && optText(v.user_id) && isText(v.actor) && isText(v.action) && isText(v.created_at) && optText(v.undone_at)
            ? {
                id: String(v.id),
                user_id: isText(v.user_id) ? v.user_id : null,
                actor: v.actor,
                action: v.action,
                payload: v.payload ?? null,
                created_at: v.created_at,
                undone_at: isText(v.undone_at) ? v.undone_at : null,
              }
            : undefined,
        ),
    );
  }

  /** Tracked seconds per task and user of a project. */
  projectTimeTotals(token: string, projectId: string): Promise<TimeTotal[]> {
    const fail = (s: number, b?: unknown) => new TimeApiError(s, b);
    checkId(projectId, fail);
    return request(
      this.config,
      { method: 'POST', path: '/rest/v1/rpc/project_time_totals', token, body: { p_project: projectId } },
      fail,
      (json) =>
        arrayOf(json, (v) =>
          isRecord(v) && isText(v.task_id) && isText(v.user_id) && typeof v.seconds === 'number' && Number.isFinite(v.seconds)
            ? { task_id: v.task_id, user_id: v.user_id, seconds: v.seconds }
            : undefined,
        ),
    );
  }

  /** Asks the assistant to turn free text into proposed actions. */
  aiParse(token: string, body: AiParseRequest): Promise<AiParseAnswer> {
    return request(
      this.config,
      { method: 'POST', path: '/functions/v1/ai-parse', token, body },
      (s, b) => new AiParseError(s, b),
      (json) => {
        if (!isRecord(json)) return undefined;
        const { rejected, refused } = json;
        if (typeof rejected !== 'number' || !Number.isInteger(rejected) || rejected < 0 || typeof refused !== 'boolean') return undefined;
        const proposals = arrayOf(json.proposals, (v) =>
          isRecord(v) && isText(v.id) && (AI_ACTIONS as readonly unknown[]).includes(v.action) && isRecord(v.payload)
            ? ({ id: v.id, action: v.action, payload: v.payload } as AiProposal)
            : undefined,
        );
        return proposals ? { proposals, rejected, refused } : undefined;
      },
    );
  }
}
