/** Backend requests of sharing: member, invitation, link and notification
 *  reads, and the invitation and acceptance functions. Every answer is
 *  checked before use; ids going into a query (also ids taken from an
 *  earlier answer) must be 36 characters of hex digits and "-", else the
 *  request fails with 400 before it is sent. */
import { arrayOf, BackendError, isRecord, isText, optText, QUERY_ID_RE, request, send, type BackendConfig } from '../../account/request';
import type { AppNotification } from '../controller/serverData';
import { parseNotification, type Invitation, type Member, type ShareLink, type Target } from './model';

/** A failed sharing request. `code` is the function's `error` text when it
 *  sent one, else the status as text. */
export class SharingError extends BackendError {
  readonly code: string;
  constructor(status: number, body?: unknown) {
    super('sharing_', status, body);
    const error = isRecord(body) ? body.error : undefined;
    this.code = typeof error === 'string' && error !== '' ? error : String(status);
  }
}

const fail = (s: number, b?: unknown) => new SharingError(s, b);

function checkId(id: string): void {
  if (!QUERY_ID_RE.test(id)) throw fail(400);
}

function targetQuery(target: Target): { table: 'project_members' | 'client_members'; filter: string } {
  const project = 'project_id' in target;
  const id = project ? target.project_id : target.client_id;
  checkId(id);
  return project ? { table: 'project_members', filter: `project_id=eq.${id}` } : { table: 'client_members', filter: `client_id=eq.${id}` };
}

export class SharingApi {
  constructor(readonly config: BackendConfig) {}

  /** Members of the target with their display names (unsorted). */
  async members(token: string, target: Target): Promise<Member[]> {
    const { table, filter } = targetQuery(target);
    const rows = await request(
      this.config,
      { path: `/rest/v1/${table}?select=user_id,role&${filter}`, token },
      fail,
      (json) => arrayOf(json, (v) => (isRecord(v) && isText(v.user_id) && isText(v.role) ? { user_id: v.user_id, role: v.role } : undefined)),
    );
    if (rows.length === 0) return [];
    // The ids come from the answer; they still go through the id check.
    for (const r of rows) checkId(r.user_id);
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

  /** Open invitations of the target, oldest first. */
  invites(token: string, target: Target, nowIso: string): Promise<Invitation[]> {
    const { filter } = targetQuery(target);
    return request(
      this.config,
      {
        path: `/rest/v1/project_invites?select=id,email,role,expires_at,created_at&${filter}&accepted_at=is.null&expires_at=gt.${encodeURIComponent(nowIso)}&order=created_at`,
        token,
      },
      fail,
      (json) =>
        arrayOf(json, (v) =>
          isRecord(v) && isText(v.id) && isText(v.email) && isText(v.role) && isText(v.expires_at) && isText(v.created_at)
            ? { id: v.id, email: v.email, role: v.role, expires_at: v.expires_at, created_at: v.created_at }
            : undefined,
        ),
    );
  }

  /** Share links of a project, newest first (at most 20). */
  links(token: string, projectId: string): Promise<ShareLink[]> {
    checkId(projectId);
    return request(
      this.config,
      {
        path: `/rest/v1/share_links?select=id,entity_id,token,expires_at,revoked_at,created_at&entity_id=eq.${projectId}&order=created_at.desc&limit=20`,
        token,
      },
      fail,
      (json) =>
        arrayOf(json, (v) =>
          isRecord(v) && isText(v.id) && isText(v.entity_id) && isText(v.token) && isText(v.expires_at) && optText(v.revoked_at) && isText(v.created_at)
            ? { id: v.id, entity_id: v.entity_id, token: v.token, expires_at: v.expires_at, revoked_at: isText(v.revoked_at) ? v.revoked_at : null, created_at: v.created_at }
            : undefined,
        ),
    );
  }

  /** Unread notifications, newest first; rows of unknown kinds or with
   *  wrongly typed payloads are dropped. */
  async notifications(token: string): Promise<AppNotification[]> {
    const rows = await request(
      this.config,
      { path: '/rest/v1/notifications?select=id,kind,payload,read_at,created_at&read_at=is.null&order=created_at.desc&limit=50', token },
      fail,
      (json) => (Array.isArray(json) ? (json as unknown[]) : undefined),
    );
    return rows.filter((r) => parseNotification(r) !== null) as AppNotification[];
  }

  /** Sends an invitation; answers the new invitation's id. */
  async invite(token: string, target: Target, email: string, role: string, locale: 'de' | 'en'): Promise<string> {
    const body = { ...target, email, role, locale };
    return this.call(token, 'project-invite', body, (json) => (isRecord(json) && isText(json.invite_id) ? json.invite_id : undefined));
  }

  /** Accepts an invitation by its link token or its id. */
  accept(token: string, by: { readonly token: string } | { readonly invite_id: string }): Promise<{ projectId: string | null; clientId: string | null }> {
    return this.call(token, 'invite-accept', by, (json) =>
      isRecord(json) && optText(json.project_id) && optText(json.client_id)
        ? { projectId: isText(json.project_id) ? json.project_id : null, clientId: isText(json.client_id) ? json.client_id : null }
        : undefined,
    );
  }

  private async call<T>(token: string, fn: string, body: unknown, check: (json: unknown) => T | undefined): Promise<T> {
    const answer = await send(this.config, { method: 'POST', path: `/functions/v1/${fn}`, token, body }, fail);
    if (!answer.ok) throw fail(answer.status, answer.json);
    const value = answer.json === undefined ? undefined : check(answer.json);
    if (value === undefined) throw fail(502, answer.json);
    return value;
  }
}
