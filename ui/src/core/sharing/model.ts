/** Sharing data as the program holds it, and the pure rules over it: the
 *  address check, invitation links, notification payloads, member order,
 *  what each role may see and do, avatar initials and link activity. */

export type Role = 'owner' | 'editor' | 'viewer';
export type Target = { readonly project_id: string } | { readonly client_id: string };

export interface Member {
  readonly userId: string;
  readonly role: string;
  /** The display name from the public profiles, "" when none. */
  readonly name: string;
}

export interface Invitation {
  readonly id: string;
  readonly email: string;
  readonly role: string;
  readonly expires_at: string;
  readonly created_at: string;
}

export interface ShareLink {
  readonly id: string;
  readonly entity_id: string;
  readonly token: string;
  readonly expires_at: string;
  readonly revoked_at: string | null;
  readonly created_at: string;
}

export const NOTIFICATION_KINDS = ['task_assigned', 'invite', 'invite_accepted'] as const;
export type NotificationKind = (typeof NOTIFICATION_KINDS)[number];

/** An unread notification as kept in memory. */
export interface SharingNotification {
  readonly id: string;
  readonly kind: NotificationKind;
  readonly createdAt: string;
  readonly taskId: string | null;
  readonly projectId: string | null;
  readonly clientId: string | null;
  readonly inviteId: string | null;
  readonly name: string | null;
  readonly byName: string | null;
}

export const EMAIL_MAX = 254;

/** The invitation form's address check, on the trimmed text: at most 254
 *  characters, no white space, exactly one at-sign with something before
 *  it, and a full stop after it that is neither the first nor the last
 *  character of the domain. */
export function isValidInviteEmail(raw: string): boolean {
  const email = raw.trim();
  if (email.length === 0 || email.length > EMAIL_MAX || /\s/.test(email)) return false;
  const at = email.indexOf('@');
  if (at <= 0 || email.indexOf('@', at + 1) !== -1) return false;
  const domain = email.slice(at + 1);
  const dot = domain.indexOf('.', 1);
  return dot > 0 && dot < domain.length - 1;
}

const INVITE_PREFIXES = ['qelt-widget://invite?token=', 'qelt-widget://invite/?token='];
const TOKEN_RE = /^[0-9a-f]{64}$/;

/** What a deep link holds: null when it is no invitation link at all,
 *  `{ token: null }` for an invitation link with an unusable token (shown as
 *  invalid without a request), else the token. */
export function parseInviteLink(url: unknown): { readonly token: string | null } | null {
  if (typeof url !== 'string') return null;
  for (const prefix of INVITE_PREFIXES) {
    if (url.startsWith(prefix)) {
      const token = url.slice(prefix.length);
      return { token: TOKEN_RE.test(token) ? token : null };
    }
  }
  return null;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const PAYLOAD_TEXT = ['task_id', 'project_id', 'client_id', 'invite_id', 'name', 'role', 'by', 'by_name'] as const;

/** A backend notification row as kept in memory; null for an unknown kind,
 *  a row without text id and time, or a payload whose known fields are not
 *  text (absent and null count as missing). */
export function parseNotification(row: unknown): SharingNotification | null {
  if (!isRecord(row) || typeof row.id !== 'string' || typeof row.created_at !== 'string') return null;
  if (!(NOTIFICATION_KINDS as readonly unknown[]).includes(row.kind)) return null;
  const payload = row.payload ?? {};
  if (!isRecord(payload)) return null;
  for (const key of PAYLOAD_TEXT) {
    const v = payload[key];
    if (v !== undefined && v !== null && typeof v !== 'string') return null;
  }
  const text = (key: (typeof PAYLOAD_TEXT)[number]): string | null => (typeof payload[key] === 'string' ? (payload[key] as string) : null);
  return {
    id: row.id,
    kind: row.kind as NotificationKind,
    createdAt: row.created_at,
    taskId: text('task_id'),
    projectId: text('project_id'),
    clientId: text('client_id'),
    inviteId: text('invite_id'),
    name: text('name'),
    byName: text('by_name'),
  };
}

const ROLE_RANK: Readonly<Record<string, number>> = { owner: 0, editor: 1, viewer: 2 };

/** Members ordered owner, editor, viewer, then by name in the UI's language. */
export function sortMembers(members: readonly Member[], locale: string): Member[] {
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  return [...members].sort((a, b) => (ROLE_RANK[a.role] ?? 3) - (ROLE_RANK[b.role] ?? 3) || collator.compare(a.name, b.name));
}

/** The user's own role in a member list, or null when not in it. */
export function ownRole(members: readonly Member[] | null, userId: string | null): string | null {
  if (!members || !userId) return null;
  return members.find((m) => m.userId === userId)?.role ?? null;
}

/** What a person with `role` sees in the sharing panels. */
export interface RoleView {
  /** Role selectors and remove buttons on other members, open invitations, the invitation form. */
  readonly manage: boolean;
  /** The status-page panel of a project. */
  readonly statusPage: boolean;
}

export function roleView(role: string | null): RoleView {
  return { manage: role === 'owner', statusPage: role === 'owner' || role === 'editor' };
}

/** Whether a member row gets the role selector and remove button. */
export function rowManaged(viewerRole: string | null, viewerId: string | null, member: Member): boolean {
  return viewerRole === 'owner' && member.userId !== viewerId && member.role !== 'owner';
}

/** The avatar letter: the upper-cased first character of the name, "?" without one. */
export function initial(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toLocaleUpperCase() : '?';
}

/** A link is active when not revoked and it expires after `nowMs`. */
export function isActiveLink(link: ShareLink, nowMs: number): boolean {
  if (link.revoked_at !== null) return false;
  const expires = Date.parse(link.expires_at);
  return Number.isFinite(expires) && expires > nowMs;
}

/** The first active link of a list (newest first as read), or null. */
export function activeLink(links: readonly ShareLink[] | null, nowMs: number): ShareLink | null {
  return links?.find((l) => isActiveLink(l, nowMs)) ?? null;
}

/** The status page address: site base, "/en" for English, "/status/" and the encoded token. */
export function statusPageUrl(siteBase: string, language: string, token: string): string {
  return `${siteBase.replace(/\/+$/, '')}${language === 'en' ? '/en' : ''}/status/${encodeURIComponent(token)}`;
}
