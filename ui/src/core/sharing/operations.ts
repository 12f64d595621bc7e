/** The DataController's sharing operations over a token source and the
 *  online-action runner, so they can be tested without a whole controller.
 *  Reads answer null (or an empty outcome) on any failure; nothing is
 *  retried and nothing is stored. */
import { statusOf } from '../../account/request';
import { SharingApi, SharingError } from './api';
import type { Invitation, Member, ShareLink, Target } from './model';

export type InviteOutcome = { readonly ok: true; readonly inviteId: string } | { readonly ok: false; readonly code: string };
export type AcceptOutcome =
  | { readonly ok: true; readonly projectId: string | null; readonly clientId: string | null }
  | { readonly ok: false; readonly code: string };

/** The error code of a failed function call: "offline" without a response,
 *  the function's `error` text, else the status. */
export function sharingCode(e: unknown): string {
  if (statusOf(e) === 0) return 'offline';
  if (e instanceof SharingError) return e.code;
  return 'server_error';
}

export interface SharingHost {
  token(): string | null;
  now(): number;
}

export class SharingOperations {
  constructor(
    readonly api: SharingApi,
    private readonly host: SharingHost,
  ) {}

  async members(target: Target): Promise<Member[] | null> {
    const token = this.host.token();
    if (!token) return null;
    try {
      return await this.api.members(token, target);
    } catch {
      return null;
    }
  }

  async invites(target: Target): Promise<Invitation[] | null> {
    const token = this.host.token();
    if (!token) return null;
    try {
      return await this.api.invites(token, target, new Date(this.host.now()).toISOString());
    } catch {
      return null;
    }
  }

  async links(projectId: string): Promise<ShareLink[] | null> {
    const token = this.host.token();
    if (!token) return null;
    try {
      return await this.api.links(token, projectId);
    } catch {
      return null;
    }
  }

  async invite(target: Target, email: string, role: string, locale: string): Promise<InviteOutcome> {
    const token = this.host.token();
    if (!token) return { ok: false, code: 'server_error' };
    try {
      const inviteId = await this.api.invite(token, target, email.trim(), role, locale === 'en' ? 'en' : 'de');
      return { ok: true, inviteId };
    } catch (e) {
      return { ok: false, code: sharingCode(e) };
    }
  }

  async accept(by: { readonly token: string } | { readonly invite_id: string }): Promise<AcceptOutcome> {
    const token = this.host.token();
    if (!token) return { ok: false, code: 'server_error' };
    try {
      const r = await this.api.accept(token, by);
      return { ok: true, ...r };
    } catch (e) {
      return { ok: false, code: sharingCode(e) };
    }
  }
}
